import { AreaFrame } from './AreaFrame';

export function ProjectFinanceFrame() {
  return <AreaFrame title="Project finance" />;
}
