import { AreaFrame } from './AreaFrame';

export function AgentFrame() {
  return <AreaFrame title="Agent" />;
}
