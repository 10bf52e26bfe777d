import { AreaFrame } from './AreaFrame';

export function PlaygroundFrame() {
  return <AreaFrame title="Playground" />;
}
