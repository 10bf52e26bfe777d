import { CellValue } from '../table-browser/CellValue';
import { VirtualRows } from '../grid/VirtualRows';
import type { ResultSet } from './resultSets';

const ROW_HEIGHT = 32;
const COLUMN_WIDTH = 180;

/** A result set; only the rows in view are in the page. */
export function ResultGrid({ set }: { set: ResultSet }) {
  const width = set.columns.length * COLUMN_WIDTH;
  const template = `repeat(${set.columns.length}, ${COLUMN_WIDTH}px)`;
  return (
    <VirtualRows
      label="Query result"
      className="rounded-md border"
      count={set.rows.length}
      rowHeight={ROW_HEIGHT}
      maxHeight={384}
      minWidth={width}
      header={
        <div
          role="row"
          className="grid h-10 items-center border-b bg-muted/50 text-xs font-medium"
          style={{ gridTemplateColumns: template }}
        >
          {set.columns.map((c) => (
            <span role="columnheader" key={c} className="truncate px-2">
              {c}
            </span>
          ))}
        </div>
      }
      renderRow={(i) => (
        <div
          className="grid h-full items-center border-b font-mono text-xs"
          style={{ gridTemplateColumns: template }}
        >
          {set.columns.map((c) => (
            <span role="gridcell" key={c} className="min-w-0 truncate px-2">
              <CellValue value={set.rows[i][c]} />
            </span>
          ))}
        </div>
      )}
    />
  );
}
