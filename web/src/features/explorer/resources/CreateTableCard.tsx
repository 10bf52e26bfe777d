import { useState } from 'react';
import { Plus, Table2 } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Textarea } from '@/components/ui/textarea';
import { toast } from '@/components/ui/use-toast';
import { TableTemplatePicker, type TableTemplate } from '@/features/explorer/templates';
import { toastFailure } from '../kind-page/failureToast';
import { ColumnRows } from './ColumnRows';
import {
  COLUMN_PRESETS,
  addPreset,
  blankColumn,
  createTableRequest,
  defaultColumns,
  generatedSql,
  presetEntry,
  tableFormError,
  type ColumnDraft,
} from './columnRules';
import { useCreateTable } from './data/createTable';
import { NativeSelect } from './NativeSelect';

/** Creates a table from typed columns, a table template or column presets. */
export function CreateTableCard({ projectId }: { projectId: string }) {
  const [tableName, setTableName] = useState('');
  const [columns, setColumns] = useState<ColumnDraft[]>(defaultColumns);
  const [preset, setPreset] = useState('');
  const create = useCreateTable(projectId);

  function applyTemplate(template: TableTemplate) {
    setTableName(template.tableName);
    setColumns(template.columns.map((c) => ({ ...c })));
    toast.success(`Applied template: ${template.label}`);
  }

  function addChosenPreset() {
    const chosen = COLUMN_PRESETS.find((p) => p.label === preset);
    if (chosen) setColumns((current) => addPreset(current, chosen));
  }

  async function runMigration() {
    const problem = tableFormError(tableName, columns);
    if (problem) {
      toast.error(problem);
      return;
    }
    try {
      await create.mutateAsync(createTableRequest(projectId, tableName, columns));
      toast.success(`Table created successfully: ${tableName.trim()}`);
    } catch (error) {
      toastFailure(error, 'Failed to create table');
    }
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Table2 className="size-5" aria-hidden /> Create Database Table
        </CardTitle>
      </CardHeader>
      <CardContent className="grid gap-4">
        <Input
          value={tableName}
          onChange={(e) => setTableName(e.target.value)}
          placeholder="Table name (e.g. orders)"
          aria-label="Table name"
        />
        <div className="flex flex-wrap items-center gap-2">
          <TableTemplatePicker
            onSelect={applyTemplate}
            trigger={<Button variant="outline">📋 Browse Table Templates</Button>}
          />
          <NativeSelect
            className="w-auto flex-1"
            value={preset}
            onChange={(e) => setPreset(e.target.value)}
            aria-label="Column preset"
          >
            <option value="">Select common Supabase/Neon column preset</option>
            {COLUMN_PRESETS.map((p) => (
              <option key={p.label} value={p.label}>
                {presetEntry(p)}
              </option>
            ))}
          </NativeSelect>
          <Button variant="outline" disabled={preset === ''} onClick={addChosenPreset}>
            Add Preset
          </Button>
        </div>
        <ColumnRows columns={columns} onChange={setColumns} />
        <div>
          <Button variant="outline" onClick={() => setColumns((c) => [...c, blankColumn()])}>
            <Plus /> Add Column
          </Button>
        </div>
        <div className="grid gap-2">
          <Label htmlFor="generated-sql">Generated SQL</Label>
          <Textarea
            id="generated-sql"
            readOnly
            className="min-h-24 font-mono text-xs"
            value={generatedSql(tableName, columns)}
          />
        </div>
        <div>
          <Button disabled={create.isPending} onClick={() => void runMigration()}>
            {create.isPending ? 'Running migration...' : 'Run Migration'}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}
