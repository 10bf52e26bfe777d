import type { ComponentProps } from 'react';
import { Progress as ProgressPrimitive } from 'radix-ui';
import { cn } from '@/lib/utils';

type ProgressProps = ComponentProps<typeof ProgressPrimitive.Root> & {
  indicatorClassName?: string;
};

/** A bar from 0 to `max` (100); without a value it runs as an indeterminate bar. */
export function Progress({
  className,
  indicatorClassName,
  value,
  max = 100,
  ...props
}: ProgressProps) {
  const known = typeof value === 'number' && Number.isFinite(value);
  const percent = known ? Math.min(100, Math.max(0, (value / max) * 100)) : 0;
  return (
    <ProgressPrimitive.Root
      data-slot="progress"
      value={known ? Math.min(max, Math.max(0, value)) : null}
      max={max}
      className={cn('relative h-2 w-full overflow-hidden rounded-full bg-primary/15', className)}
      {...props}
    >
      <ProgressPrimitive.Indicator
        data-slot="progress-indicator"
        className={cn(
          'h-full bg-primary transition-[width] duration-300',
          known ? '' : 'w-2/5 animate-indeterminate',
          indicatorClassName,
        )}
        style={known ? { width: `${percent}%` } : undefined}
      />
    </ProgressPrimitive.Root>
  );
}
