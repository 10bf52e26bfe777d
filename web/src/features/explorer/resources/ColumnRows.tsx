import { X } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import type { ColumnDraft } from './columnRules';

interface ColumnRowsProps {
  columns: readonly ColumnDraft[];
  onChange: (columns: ColumnDraft[]) => void;
}

/** The editable column list: name, type, "NOT NULL" and remove. */
export function ColumnRows({ columns, onChange }: ColumnRowsProps) {
  const update = (index: number, next: Partial<ColumnDraft>) =>
    onChange(columns.map((c, i) => (i === index ? { ...c, ...next } : c)));
  return (
    <ul className="grid gap-2">
      {columns.map((column, index) => (
        <li key={index} className="flex flex-wrap items-center gap-2">
          <Input
            className="flex-1"
            value={column.name}
            placeholder="column_name"
            aria-label={`Column ${index + 1} name`}
            onChange={(e) => update(index, { name: e.target.value })}
          />
          <Input
            className="flex-1"
            value={column.type}
            placeholder="data type (e.g. text, uuid)"
            aria-label={`Column ${index + 1} type`}
            onChange={(e) => update(index, { type: e.target.value })}
          />
          <label className="flex items-center gap-1.5 text-sm">
            <input
              type="checkbox"
              className="size-4 accent-primary"
              checked={!column.nullable}
              aria-label={`Column ${index + 1} NOT NULL`}
              onChange={(e) => update(index, { nullable: !e.target.checked })}
            />
            NOT NULL
          </label>
          <Button
            variant="ghost"
            size="icon"
            aria-label={`Remove column ${index + 1}`}
            onClick={() => onChange(columns.filter((_, i) => i !== index))}
          >
            <X />
          </Button>
        </li>
      ))}
    </ul>
  );
}
