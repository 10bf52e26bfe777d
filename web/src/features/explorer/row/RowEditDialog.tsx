import { useState } from 'react';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Switch } from '@/components/ui/switch';
import { Textarea } from '@/components/ui/textarea';
import type { Row } from '../data/types';
import { editedValue, parseJsonEdit } from './rowRules';

function formText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return JSON.stringify(value, null, 2);
  return String(value);
}

/** Edits one row as a form (typed by the stored values) or as one JSON text. */
export function RowEditDialog({
  open,
  row,
  saving,
  onClose,
  onSave,
}: {
  open: boolean;
  row: Row;
  saving: boolean;
  onClose: () => void;
  onSave: (values: Row) => void;
}) {
  // Mounted afresh for every opening, so the fields start from the row's current values.
  const [entries, setEntries] = useState<Record<string, unknown>>(() =>
    Object.fromEntries(
      Object.entries(row).map(([k, v]) => [k, typeof v === 'boolean' ? v : formText(v)]),
    ),
  );
  const [jsonMode, setJsonMode] = useState(false);
  const [jsonText, setJsonText] = useState('');

  function currentValues(): Row {
    return Object.fromEntries(Object.keys(row).map((k) => [k, editedValue(row[k], entries[k])]));
  }

  function save() {
    if (jsonMode) {
      const parsed = parseJsonEdit(jsonText);
      if (parsed) onSave(parsed);
      return;
    }
    onSave(currentValues());
  }

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-2xl">
        <DialogHeader>
          <DialogTitle>Edit Row</DialogTitle>
          <DialogDescription>Update row fields. Save applies to this exact row.</DialogDescription>
        </DialogHeader>
        <div className="flex items-center gap-2">
          <Switch
            id="row-json-mode"
            checked={jsonMode}
            onCheckedChange={(checked) => {
              if (checked) setJsonText(JSON.stringify(currentValues(), null, 2));
              setJsonMode(checked);
            }}
          />
          <Label htmlFor="row-json-mode">Advanced JSON mode</Label>
        </div>
        {jsonMode ? (
          <Textarea
            aria-label="Row JSON"
            className="min-h-72 font-mono text-xs"
            value={jsonText}
            onChange={(e) => setJsonText(e.target.value)}
          />
        ) : (
          <div className="grid max-h-[55vh] gap-3 overflow-auto pr-1">
            {Object.entries(row).map(([key, stored]) => {
              const id = `edit-${key}`;
              const value = entries[key];
              return (
                <div key={key} className="grid gap-1.5">
                  <Label htmlFor={id}>{key}</Label>
                  {typeof stored === 'boolean' ? (
                    <Switch
                      id={id}
                      checked={Boolean(value)}
                      onCheckedChange={(checked) => setEntries((e) => ({ ...e, [key]: checked }))}
                    />
                  ) : stored !== null && typeof stored === 'object' ? (
                    <Textarea
                      id={id}
                      className="font-mono text-xs"
                      value={String(value ?? '')}
                      onChange={(e) => setEntries((x) => ({ ...x, [key]: e.target.value }))}
                    />
                  ) : (
                    <Input
                      id={id}
                      type={typeof stored === 'number' ? 'number' : 'text'}
                      value={String(value ?? '')}
                      onChange={(e) => setEntries((x) => ({ ...x, [key]: e.target.value }))}
                    />
                  )}
                </div>
              );
            })}
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={saving} onClick={save}>
            Save changes
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
