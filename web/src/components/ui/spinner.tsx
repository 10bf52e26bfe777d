import type { ComponentProps } from 'react';
import { cn } from '@/lib/utils';

/** A spinning ring; `label` is announced to assistive technology. */
export function Spinner({
  className,
  label = 'Loading',
  ...props
}: ComponentProps<'span'> & { label?: string }) {
  return (
    <span
      role="status"
      aria-label={label}
      data-slot="spinner"
      className={cn(
        'inline-block size-5 animate-spin rounded-full border-2 border-primary/25 border-t-primary',
        className,
      )}
      {...props}
    />
  );
}
