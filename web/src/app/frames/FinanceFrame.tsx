import { SessionGate } from '@/app/auth';
import { AreaFrame } from './AreaFrame';

/** Its route is public in the table: the frame applies the session gate itself. */
export function FinanceFrame() {
  return (
    <SessionGate>
      <AreaFrame title="Finance" />
    </SessionGate>
  );
}
