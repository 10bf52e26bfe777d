import { AreaFrame } from './AreaFrame';

export function ProjectShell() {
  return <AreaFrame title="Project" />;
}
