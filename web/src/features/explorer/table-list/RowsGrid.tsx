import { cn } from '@/lib/utils';
import { VirtualRows } from '../grid/VirtualRows';
import { CellValue } from '../table-browser/CellValue';
import type { Row } from '../data/types';

const ROW_HEIGHT = 36;
const COLUMN_WIDTH = 200;

/** Rows under the given columns, only the visible ones in the page. */
export function RowsGrid({
  rows,
  columns,
  mono = false,
  cut,
  headerLabel = (c) => c,
  headerClass,
}: {
  rows: Row[];
  columns: string[];
  mono?: boolean;
  cut?: number;
  headerLabel?: (column: string) => string;
  headerClass?: (column: string) => string | undefined;
}) {
  const template = `repeat(${columns.length}, minmax(${COLUMN_WIDTH}px, 1fr))`;
  return (
    <VirtualRows
      label="Rows"
      count={rows.length}
      rowHeight={ROW_HEIGHT}
      maxHeight={540}
      minWidth={columns.length * COLUMN_WIDTH}
      header={
        <div
          role="row"
          className="grid h-10 items-center border-b bg-muted/40 text-xs font-medium uppercase"
          style={{ gridTemplateColumns: template }}
        >
          {columns.map((c) => (
            <span role="columnheader" key={c} className={cn('truncate px-3', headerClass?.(c))}>
              {headerLabel(c)}
            </span>
          ))}
        </div>
      }
      renderRow={(i) => (
        <div
          className={cn('grid h-full items-center border-b text-sm', mono && 'font-mono text-xs')}
          style={{ gridTemplateColumns: template }}
        >
          {columns.map((c) => (
            <span role="gridcell" key={c} className="min-w-0 truncate px-3">
              <CellValue value={rows[i][c]} cut={cut} />
            </span>
          ))}
        </div>
      )}
    />
  );
}
