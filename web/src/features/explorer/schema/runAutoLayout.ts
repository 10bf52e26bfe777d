import { GroupPacker, layoutGroup, linkedGroups, type LayoutInput } from './autoLayout';
import type { Positions } from './layoutRules';

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** The same layout on the main thread, one linked group per task so the page stays responsive. */
export async function layoutInChunks(input: LayoutInput): Promise<Positions> {
  const packer = new GroupPacker();
  for (const group of linkedGroups(input)) {
    packer.add(layoutGroup(group, input.relationships));
    await nextTask();
  }
  return packer.positions;
}

function layoutInWorker(input: LayoutInput): Promise<Positions> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./layoutWorker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<Positions>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error(event.message || 'layout worker failed'));
    };
    worker.postMessage(input);
  });
}

/**
 * Lays the tables out in a worker; where workers cannot start (an old engine, a content policy
 * that refuses them) the layout runs here in chunks instead.
 */
export async function runAutoLayout(input: LayoutInput): Promise<Positions> {
  if (typeof Worker === 'undefined') return layoutInChunks(input);
  try {
    return await layoutInWorker(input);
  } catch {
    return layoutInChunks(input);
  }
}
