import { Eye, Trash2 } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Skeleton } from '@/components/ui/skeleton';
import { cn } from '@/lib/utils';
import { VirtualRows } from '../grid/VirtualRows';
import type { Row } from '../data/types';
import { CellValue } from './CellValue';

const ROW_HEIGHT = 44;
const MAX_HEIGHT = 528;

function Placeholders() {
  return (
    <div className="grid gap-2 p-3" aria-label="Loading rows">
      {Array.from({ length: 6 }, (_, i) => (
        <Skeleton key={i} className="h-8 w-full" />
      ))}
    </div>
  );
}

/** The Table view's grid: actions, the first two columns and a details button per row. */
export function TableGrid({
  rows,
  rowColumns,
  searchColumn,
  term,
  loading,
  overlay,
  onToggleColumn,
  onOpenRow,
  onDelete,
  onDetails,
}: {
  rows: Row[];
  rowColumns: string[];
  searchColumn: string | null;
  term: string;
  loading: boolean;
  overlay: boolean;
  onToggleColumn: (column: string) => void;
  onOpenRow: (index: number) => void;
  /** Absent for a table whose rows cannot be deleted one by one. */
  onDelete?: (row: Row) => void;
  onDetails: (row: Row) => void;
}) {
  if (loading && rows.length === 0) return <Placeholders />;
  const shown = rowColumns.slice(0, 2);
  const template = `5.5rem repeat(${shown.length}, minmax(0, 1fr)) 5rem`;
  const header = (
    <div
      role="row"
      className="grid h-10 items-center border-b px-3 text-xs font-medium text-muted-foreground uppercase"
      style={{ gridTemplateColumns: template }}
    >
      <span role="columnheader" />
      {shown.map((column) => (
        <button
          key={column}
          role="columnheader"
          type="button"
          className={cn('truncate text-left', column === searchColumn && 'text-primary underline')}
          onClick={() => onToggleColumn(column)}
        >
          {column}
        </button>
      ))}
      <span role="columnheader">Details</span>
    </div>
  );
  return (
    <div className="relative">
      <VirtualRows
        label="Rows"
        count={rows.length}
        rowHeight={ROW_HEIGHT}
        maxHeight={MAX_HEIGHT}
        header={header}
        renderRow={(index) => {
          const row = rows[index];
          return (
            <div
              className="grid h-full items-center border-b px-3 text-sm hover:bg-muted/50"
              style={{ gridTemplateColumns: template }}
            >
              <span role="gridcell" className="flex gap-1">
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-label="Open row"
                  onClick={() => onOpenRow(index)}
                >
                  <Eye />
                </Button>
                {onDelete && (
                  <Button
                    variant="ghost"
                    size="icon-sm"
                    aria-label="Delete row"
                    className="text-destructive"
                    onClick={() => onDelete(row)}
                  >
                    <Trash2 />
                  </Button>
                )}
              </span>
              {shown.map((column) => (
                <span role="gridcell" key={column} className="min-w-0 pr-2">
                  <CellValue value={row[column]} term={term} />
                </span>
              ))}
              <span role="gridcell">
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-label="Row details"
                  onClick={() => onDetails(row)}
                >
                  <Eye />
                </Button>
              </span>
            </div>
          );
        }}
      />
      {overlay && rows.length > 0 && (
        <div className="absolute inset-0 bg-background/60" aria-hidden>
          <Placeholders />
        </div>
      )}
    </div>
  );
}
