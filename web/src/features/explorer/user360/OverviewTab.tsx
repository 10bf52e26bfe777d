import { Card } from '@/components/ui/card';
import type { Row } from './data/types';
import { FieldIcon } from './FieldIcon';
import { formatValue, rowSummary, spaced } from './profileRules';

export interface RelatedTable {
  name: string;
  rows: Row[];
  count: number;
}

/** The user's own fields (credentials already removed) and a preview of each related table. */
export function OverviewTab({
  fields,
  related,
  onOpen,
}: {
  fields: Row;
  related: RelatedTable[];
  onOpen: (name: string) => void;
}) {
  return (
    <div className="grid gap-4">
      <Card className="grid gap-4 p-5">
        <h2 className="font-semibold">Profile Details</h2>
        <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3" data-testid="user360-details">
          {Object.entries(fields).map(([name, value]) => (
            <div key={name} className="flex min-w-0 items-start gap-2 rounded-md border p-3">
              <FieldIcon name={name} className="mt-0.5 size-4 shrink-0 text-muted-foreground" />
              <div className="grid min-w-0">
                <span className="text-xs text-muted-foreground">{spaced(name)}</span>
                <span className="truncate text-sm" title={formatValue(value)}>
                  {formatValue(value)}
                </span>
              </div>
            </div>
          ))}
        </div>
      </Card>
      <div className="grid gap-4 md:grid-cols-2">
        {related.map((t) => (
          <button
            key={t.name}
            type="button"
            onClick={() => onOpen(t.name)}
            className="rounded-xl text-left focus-visible:ring-2"
          >
            <Card className="grid h-full gap-2 p-5 transition-colors hover:bg-muted/50">
              <div className="flex items-baseline justify-between gap-2">
                <h3 className="font-semibold">{spaced(t.name)}</h3>
                <span className="text-xs text-muted-foreground">{t.count} Records</span>
              </div>
              {t.rows.length === 0 ? (
                <p className="text-sm text-muted-foreground">No records found matching user id</p>
              ) : (
                <ul className="grid gap-1 text-sm">
                  {t.rows.slice(0, 3).map((row, i) => (
                    <li key={i} className="truncate rounded bg-muted/50 px-2 py-1">
                      {rowSummary(row)}
                    </li>
                  ))}
                </ul>
              )}
            </Card>
          </button>
        ))}
      </div>
    </div>
  );
}
