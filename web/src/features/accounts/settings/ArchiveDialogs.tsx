import type { ReactNode } from 'react';
import { toast } from '@/components/ui/use-toast';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { useRestoreRecord, usePurgeRecord, type ArchivedRecord } from '../data/deleted-records';
import { ArchiveStatus } from './ArchiveStatus';

function localDateTime(value: string | null) {
  return value ? new Date(value).toLocaleString() : '-';
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="space-y-1">
      <p className="text-xs font-medium tracking-wide text-muted-foreground uppercase">{label}</p>
      <div className="text-sm">{children}</div>
    </div>
  );
}

/** The whole archived row. */
export function RecordDialog({
  record,
  onOpenChange,
}: {
  record: ArchivedRecord | null;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog open={record !== null} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-2xl">
        {record && (
          <>
            <DialogHeader>
              <DialogTitle>Archived Record</DialogTitle>
              <DialogDescription className="break-all">
                From {record.table_name} · ID: {record.original_id}
              </DialogDescription>
            </DialogHeader>
            <div className="grid grid-cols-2 gap-4">
              <Field label="Database">{record.db_source}</Field>
              <Field label="Deleted At">{localDateTime(record.deleted_at)}</Field>
              <Field label="Status">
                <ArchiveStatus restored={record.restored} />
              </Field>
              {record.restored && (
                <Field label="Restored At">{localDateTime(record.restored_at)}</Field>
              )}
            </div>
            <Field label="Full Record Data">
              <pre className="max-h-80 overflow-auto rounded-lg border bg-muted/40 p-3 font-mono text-xs">
                {JSON.stringify(record.record_data, null, 2)}
              </pre>
            </Field>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}

export type ConfirmMode = 'restore' | 'delete';

/** Asks before restoring or purging an archive entry; stays open when that fails. */
export function ConfirmArchiveDialog({
  target,
  onClose,
}: {
  target: { record: ArchivedRecord; mode: ConfirmMode } | null;
  onClose: () => void;
}) {
  const restore = useRestoreRecord();
  const purge = usePurgeRecord();
  const busy = restore.isPending || purge.isPending;
  const record = target?.record;
  const restoring = target?.mode === 'restore';

  const confirm = async () => {
    if (!target) return;
    try {
      if (target.mode === 'restore') {
        await restore.mutateAsync(target.record);
        toast.success('Record restored successfully', {
          description: `${target.record.table_name} · ${target.record.original_id}`,
        });
      } else {
        await purge.mutateAsync(target.record);
        toast.success('Archive record permanently deleted');
      }
      onClose();
    } catch (error) {
      toast.error(target.mode === 'restore' ? 'Restore failed' : 'Delete failed', {
        description: error instanceof Error ? error.message : String(error),
      });
    }
  };

  return (
    <Dialog
      open={target !== null}
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <DialogContent>
        {record && (
          <>
            <DialogHeader>
              <DialogTitle>{restoring ? 'Restore Record' : 'Permanently Delete'}</DialogTitle>
              <DialogDescription>
                {restoring
                  ? `This will re-insert the archived record back into the "${record.table_name}" table in your external database.`
                  : 'This will permanently remove the archive entry. This action cannot be undone — the record data will be lost forever.'}
              </DialogDescription>
            </DialogHeader>
            <dl className="space-y-1 rounded-lg border bg-muted/40 p-3 text-sm">
              <div className="flex gap-2">
                <dt className="text-muted-foreground">Table:</dt>
                <dd className="font-medium break-all">{record.table_name}</dd>
              </div>
              <div className="flex gap-2">
                <dt className="text-muted-foreground">ID:</dt>
                <dd className="font-mono text-xs leading-5 break-all">{record.original_id}</dd>
              </div>
              <div className="flex gap-2">
                <dt className="text-muted-foreground">Deleted:</dt>
                <dd>{localDateTime(record.deleted_at)}</dd>
              </div>
            </dl>
            <DialogFooter>
              <Button variant="outline" onClick={onClose} disabled={busy}>
                Cancel
              </Button>
              <Button
                variant={restoring ? 'default' : 'destructive'}
                onClick={confirm}
                disabled={busy}
              >
                {restoring
                  ? restore.isPending
                    ? 'Restoring...'
                    : 'Confirm Restore'
                  : purge.isPending
                    ? 'Deleting...'
                    : 'Permanently Delete'}
              </Button>
            </DialogFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
