import { cn } from '@/lib/utils';
import { STATUS_LOOK, type HealthStatus } from './grading';

/** The status label with a pulsing dot in the status colour. */
export function StatusPill({ status }: { status: HealthStatus }) {
  const look = STATUS_LOOK[status];
  return (
    <span
      className={cn('inline-flex items-center gap-1.5 text-xs font-medium', look.text)}
      data-testid="status-pill"
    >
      <span className={cn('size-2 animate-pulse rounded-full', look.dot)} />
      {look.label}
    </span>
  );
}
