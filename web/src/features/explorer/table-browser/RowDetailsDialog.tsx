import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import type { Row } from '../data/types';
import { valuePretty } from './cellDisplay';

export function RowDetailsDialog({
  table,
  row,
  onClose,
}: {
  table: string;
  row: Row | null;
  onClose: () => void;
}) {
  return (
    <Dialog open={row !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-2xl">
        <DialogHeader>
          <DialogTitle>Row Details - {table}</DialogTitle>
        </DialogHeader>
        <div className="grid max-h-[60vh] gap-3 overflow-auto">
          {row &&
            Object.entries(row).map(([column, value]) => (
              <div key={column} className="grid gap-1">
                <span className="text-xs font-medium text-muted-foreground uppercase">
                  {column}
                </span>
                <pre className="rounded bg-muted px-2 py-1 text-sm break-all whitespace-pre-wrap">
                  {valuePretty(value)}
                </pre>
              </div>
            ))}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Close
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
