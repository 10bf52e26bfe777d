import type { ReactNode } from 'react';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';

/** A labelled value of the details dialog. */
export interface DetailField {
  label: string;
  value: ReactNode;
}

/** "User Details": one labelled value per line; closed when there are no fields. */
export function UserDetailsDialog({
  fields,
  onClose,
}: {
  fields: readonly DetailField[] | null;
  onClose: () => void;
}) {
  return (
    <Dialog open={fields !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>User Details</DialogTitle>
        </DialogHeader>
        <dl className="grid gap-3 text-sm">
          {(fields ?? []).map((field) => (
            <div key={field.label} className="grid gap-0.5">
              <dt className="text-xs font-medium text-muted-foreground">{field.label}</dt>
              <dd className="break-all">{field.value}</dd>
            </div>
          ))}
        </dl>
      </DialogContent>
    </Dialog>
  );
}
