import type { ReactNode } from 'react';
import { Card } from '@/components/ui/card';
import { cn } from '@/lib/utils';

/** One counter of a monitoring page. */
export function KpiCard({
  label,
  value,
  unit,
  tone,
}: {
  label: string;
  value: number;
  /** Shown small after the value. */
  unit?: ReactNode;
  tone?: string;
}) {
  return (
    <Card className="gap-1 px-5 py-4" data-testid="kpi" aria-label={label}>
      <p className="text-xs font-medium text-muted-foreground">{label}</p>
      <p className={cn('text-2xl font-bold tabular-nums', tone)}>
        {value.toLocaleString()}
        {unit ? (
          <span className="ml-1 text-sm font-normal text-muted-foreground">{unit}</span>
        ) : null}
      </p>
    </Card>
  );
}
