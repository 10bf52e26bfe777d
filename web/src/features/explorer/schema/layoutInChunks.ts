import { GroupPacker, layoutGroup, linkedGroups, type LayoutInput } from './autoLayout';
import type { Positions } from './layoutRules';

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** The worker's layout on the main thread, one linked group per task so the page stays responsive. */
export async function layoutInChunks(input: LayoutInput): Promise<Positions> {
  const packer = new GroupPacker();
  for (const group of linkedGroups(input)) {
    packer.add(layoutGroup(group, input.relationships));
    await nextTask();
  }
  return packer.positions;
}
