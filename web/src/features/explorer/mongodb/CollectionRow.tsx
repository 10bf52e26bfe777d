import { Pencil, Table2, Trash2 } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { InferredSchemaStrip } from './InferredSchemaStrip';
import { ViewToggleButton } from '../kind-page/ViewToggleButton';

/** One collection: its name, Edit, Delete and View/Hide; the open row shows its schema. */
export function CollectionRow({
  projectId,
  name,
  open,
  deleteDisabled,
  onToggle,
  onEdit,
  onDelete,
}: {
  projectId: string;
  name: string;
  open: boolean;
  deleteDisabled: boolean;
  onToggle: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <li className="grid gap-2 rounded-lg border p-3" data-testid="collection-row">
      <div className="flex flex-wrap items-center gap-2">
        <Table2 className="size-4 text-green-600" aria-hidden />
        <span className="min-w-0 flex-1 truncate font-mono text-sm">{name}</span>
        <Button variant="ghost" size="sm" onClick={onEdit} aria-label={`Edit ${name}`}>
          <Pencil /> Edit
        </Button>
        <Button
          variant="ghost"
          size="sm"
          className="text-destructive"
          disabled={deleteDisabled}
          onClick={onDelete}
          aria-label={`Delete ${name}`}
        >
          <Trash2 /> Delete
        </Button>
        <ViewToggleButton name={name} open={open} onToggle={onToggle} />
      </div>
      {open && <InferredSchemaStrip projectId={projectId} collection={name} />}
    </li>
  );
}
