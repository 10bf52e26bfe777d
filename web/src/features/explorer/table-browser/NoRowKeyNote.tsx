import { Info } from 'lucide-react';
import { cn } from '@/lib/utils';

/** Why a table's rows offer no delete: nothing names one row of a table without a primary key. */
export function NoRowKeyNote({ className }: { className?: string }) {
  return (
    <p
      data-testid="no-row-key-note"
      className={cn('flex items-start gap-1.5 text-xs text-muted-foreground', className)}
    >
      <Info className="mt-px size-3.5 shrink-0" aria-hidden="true" />
      <span>
        Rows of this table can’t be deleted one at a time: it has no primary key, so no column names
        a single row. Delete them with SQL in the query console instead.
      </span>
    </p>
  );
}
