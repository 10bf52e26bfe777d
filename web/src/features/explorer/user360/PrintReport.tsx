import type { Row } from './data/types';
import type { RelatedTable } from './OverviewTab';
import { formatValue, leadingColumns, spaced } from './profileRules';

const PRINTED_COLUMNS = 7;
const PRINTED_ROWS = 50;

/** What the printed profile adds below the hero card; drawn only on paper. */
export function PrintReport({ fields, related }: { fields: Row; related: RelatedTable[] }) {
  return (
    <section className="hidden gap-6 print:grid" data-testid="user360-print">
      <div className="grid gap-2">
        <h2 className="text-lg font-semibold">Profile Details</h2>
        <dl className="grid grid-cols-2 gap-x-6 gap-y-1 text-sm">
          {Object.entries(fields).map(([name, value]) => (
            <div key={name} className="flex gap-2 break-inside-avoid border-b py-1">
              <dt className="w-40 shrink-0 text-muted-foreground">{spaced(name)}</dt>
              <dd className="min-w-0 break-words">{formatValue(value)}</dd>
            </div>
          ))}
        </dl>
      </div>
      {related
        .filter((t) => t.rows.length > 0)
        .map((t) => {
          const { shown } = leadingColumns(t.rows, PRINTED_COLUMNS);
          return (
            <div key={t.name} className="grid gap-2 break-inside-avoid-page">
              <h2 className="text-lg font-semibold">
                {spaced(t.name)} ({t.count})
              </h2>
              <table className="w-full border-collapse text-xs">
                <thead>
                  <tr>
                    {shown.map((c) => (
                      <th key={c} className="border px-1.5 py-1 text-left font-semibold">
                        {c}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {t.rows.slice(0, PRINTED_ROWS).map((row, i) => (
                    <tr key={i} className="break-inside-avoid">
                      {shown.map((c) => (
                        <td key={c} className="border px-1.5 py-1 align-top break-words">
                          {formatValue(row[c])}
                        </td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          );
        })}
    </section>
  );
}
