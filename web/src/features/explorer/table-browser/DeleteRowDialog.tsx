import type { ReactNode } from 'react';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';

/** The archiving delete's confirmation; the caller supplies the text and the preview box. */
export function DeleteRowDialog({
  open,
  table,
  restoreHint,
  preview,
  deleting,
  onConfirm,
  onClose,
}: {
  open: boolean;
  table: string;
  restoreHint: string;
  preview: ReactNode;
  deleting: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && !deleting && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Delete Record</DialogTitle>
          <DialogDescription>
            You are about to delete this record from {table}. {restoreHint}
          </DialogDescription>
        </DialogHeader>
        <div className="grid gap-1 rounded-md border bg-muted/50 p-3 text-sm">{preview}</div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose} disabled={deleting}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={onConfirm} disabled={deleting}>
            {deleting ? 'Deleting...' : 'Confirm Delete'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
