import { useState } from 'react';
import { Plus, Trash2 } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import type { Relationship, RelationshipDraft, Resource, ResourceDraft } from './data/types';
import { canAddRelationship, canAddResource } from './setupRules';

interface FieldSpec<D> {
  name: keyof D & string;
  label: string;
  placeholder: string;
}

/** A row of labelled fields with an add button; the fields clear after a successful add. */
function AddRow<D extends { [K in keyof D]: string }>({
  empty,
  fields,
  canAdd,
  addLabel,
  onAdd,
}: {
  empty: D;
  fields: FieldSpec<D>[];
  canAdd: (draft: D) => boolean;
  addLabel: string;
  onAdd: (draft: D) => Promise<void>;
}) {
  const [draft, setDraft] = useState(empty);
  const [busy, setBusy] = useState(false);
  async function add() {
    if (!canAdd(draft) || busy) return;
    const trimmed = Object.fromEntries(
      Object.entries(draft).map(([k, v]) => [k, String(v).trim()]),
    ) as D;
    setBusy(true);
    try {
      await onAdd(trimmed);
      setDraft(empty);
    } catch {
      // the caller reports it; the fields stay for another try
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="flex flex-wrap items-end gap-2">
      {fields.map((f) => (
        <label key={f.name} className="grid min-w-36 flex-1 gap-1 text-xs font-medium">
          {f.label}
          <Input
            placeholder={f.placeholder}
            value={draft[f.name]}
            onChange={(e) => setDraft({ ...draft, [f.name]: e.target.value })}
          />
        </label>
      ))}
      <Button
        size="icon"
        aria-label={addLabel}
        title={addLabel}
        onClick={() => void add()}
        disabled={busy}
      >
        <Plus />
      </Button>
    </div>
  );
}

const EMPTY_RELATIONSHIP: RelationshipDraft = { table_name: '', foreign_key_column: '', label: '' };
const EMPTY_RESOURCE: ResourceDraft = {
  table_name: '',
  file_url_column: '',
  user_reference_column: '',
};

export function RelationshipsCard({
  relationships,
  entityTable,
  onAdd,
  onDelete,
}: {
  relationships: Relationship[];
  entityTable: string;
  onAdd: (draft: RelationshipDraft) => Promise<void>;
  onDelete: (id: string) => void;
}) {
  return (
    <Card className="grid gap-4 p-5">
      <h3 className="font-semibold">Linked Data Tables</h3>
      <AddRow
        empty={EMPTY_RELATIONSHIP}
        fields={[
          { name: 'table_name', label: 'Child Table', placeholder: 'e.g., orders' },
          {
            name: 'foreign_key_column',
            label: 'Foreign Key (in child)',
            placeholder: 'e.g., user_id',
          },
          { name: 'label', label: 'Display Label', placeholder: 'e.g., Purchase Orders' },
        ]}
        canAdd={canAddRelationship}
        addLabel="Add related table"
        onAdd={onAdd}
      />
      {relationships.length === 0 ? (
        <p className="text-sm text-muted-foreground">No related tables configured.</p>
      ) : (
        <ul className="grid gap-2" aria-label="Related tables">
          {relationships.map((r) => (
            <li
              key={r.id}
              className="flex items-center justify-between gap-2 rounded-md border p-3"
            >
              <div className="grid min-w-0">
                <span className="font-medium">{r.label || r.table_name}</span>
                <span className="truncate font-mono text-xs text-muted-foreground">
                  {r.table_name}.{r.foreign_key_column} → {entityTable}.{r.reference_column}
                </span>
              </div>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label={`Remove ${r.label || r.table_name}`}
                onClick={() => onDelete(r.id)}
              >
                <Trash2 />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

export function ResourcesCard({
  resources,
  onAdd,
  onDelete,
}: {
  resources: Resource[];
  onAdd: (draft: ResourceDraft) => Promise<void>;
  onDelete: (id: string) => void;
}) {
  return (
    <Card className="grid gap-4 p-5">
      <h3 className="font-semibold">Resource / File Mapping</h3>
      <AddRow
        empty={EMPTY_RESOURCE}
        fields={[
          { name: 'table_name', label: 'Storage Table View', placeholder: 'e.g., user_files' },
          { name: 'file_url_column', label: 'URL/Path Column', placeholder: 'e.g., file_url' },
          { name: 'user_reference_column', label: 'User Reference', placeholder: 'e.g., owner_id' },
        ]}
        canAdd={canAddResource}
        addLabel="Add file table"
        onAdd={onAdd}
      />
      {resources.length > 0 && (
        <ul className="grid gap-2" aria-label="File tables">
          {resources.map((r) => (
            <li
              key={r.id}
              className="flex items-center justify-between gap-2 rounded-md border p-3"
            >
              <div className="grid min-w-0">
                <span className="font-medium">{r.table_name}</span>
                <span className="truncate font-mono text-xs text-muted-foreground">
                  {r.file_url_column}
                </span>
              </div>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label={`Remove ${r.table_name}`}
                onClick={() => onDelete(r.id)}
              >
                <Trash2 />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
