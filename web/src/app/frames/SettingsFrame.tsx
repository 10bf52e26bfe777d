import { AreaFrame } from './AreaFrame';

export function SettingsFrame() {
  return <AreaFrame title="Settings" />;
}
