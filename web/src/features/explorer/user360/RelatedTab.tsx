import { Badge } from '@/components/ui/badge';
import { Card } from '@/components/ui/card';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';
import { CellValue } from '../table-browser/CellValue';
import type { RelatedTable } from './OverviewTab';
import { leadingColumns, spaced } from './profileRules';

const SHOWN_COLUMNS = 8;
const SHOWN_ROWS = 10;

/** One related table's rows (credentials already removed): 8 columns and 10 rows at most. */
export function RelatedTab({ table }: { table: RelatedTable }) {
  const title = spaced(table.name);
  const { shown, hidden } = leadingColumns(table.rows, SHOWN_COLUMNS);
  return (
    <Card className="grid gap-3 p-5">
      <div className="flex items-center gap-2">
        <h2 className="font-semibold">{title}</h2>
        <Badge variant="secondary">{table.count}</Badge>
      </div>
      {table.rows.length === 0 ? (
        <div className="grid justify-items-center gap-1 p-8 text-center">
          <p className="font-medium">No {title.toLowerCase()} found</p>
          <p className="text-sm text-muted-foreground">This user has no connected records here.</p>
        </div>
      ) : (
        <>
          <Table>
            <TableHeader>
              <TableRow>
                {shown.map((c) => (
                  <TableHead key={c}>{c}</TableHead>
                ))}
                {hidden > 0 && <TableHead>...</TableHead>}
              </TableRow>
            </TableHeader>
            <TableBody>
              {table.rows.slice(0, SHOWN_ROWS).map((row, i) => (
                <TableRow key={i}>
                  {shown.map((c) => (
                    <TableCell key={c} className="max-w-56">
                      <CellValue value={row[c]} />
                    </TableCell>
                  ))}
                  {hidden > 0 && (
                    <TableCell className="text-xs text-muted-foreground">+{hidden} cols</TableCell>
                  )}
                </TableRow>
              ))}
            </TableBody>
          </Table>
          {table.count > SHOWN_ROWS && (
            <p className="text-xs text-muted-foreground">
              Showing {SHOWN_ROWS} of {table.count} rows
            </p>
          )}
        </>
      )}
    </Card>
  );
}
