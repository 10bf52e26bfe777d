import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { useTablePreview } from './data/tablePreview';
import type { SchemaTable } from './graphTypes';

interface Props {
  projectId: string;
  table: SchemaTable | null;
  onExplain: (table: SchemaTable) => void;
}

function Preview({ projectId, table }: { projectId: string; table: string }) {
  const preview = useTablePreview(projectId, table);
  return (
    <div className="grid gap-2">
      <h4 className="text-sm font-semibold">Data Preview</h4>
      {preview.isLoading ? (
        <p className="text-sm text-muted-foreground">Loading preview...</p>
      ) : (
        <pre className="max-h-80 overflow-auto rounded-md bg-muted p-2 font-mono text-xs">
          {JSON.stringify(preview.data ?? [], null, 2)}
        </pre>
      )}
    </div>
  );
}

/** The selected table's columns, keys and first rows. */
export function TableDetails({ projectId, table, onExplain }: Props) {
  return (
    <Card className="min-w-0">
      <CardHeader>
        <CardTitle>Table Details</CardTitle>
      </CardHeader>
      <CardContent className="grid gap-4">
        {table === null ? (
          <p className="text-sm text-muted-foreground">
            Click a table to view columns and preview data.
          </p>
        ) : (
          <>
            <div className="grid gap-2">
              <div className="font-semibold break-all" data-testid="details-table-name">
                {table.name}
              </div>
              <div className="flex flex-wrap items-center gap-2 text-sm text-muted-foreground">
                <span>{table.columns.length} columns</span>
                <Badge variant="outline">
                  {table.primary_keys.length ? `PK: ${table.primary_keys.join(', ')}` : 'No PK'}
                </Badge>
              </div>
              <Button variant="outline" size="sm" onClick={() => onExplain(table)}>
                Explain this table
              </Button>
            </div>
            <ul className="grid gap-1 text-sm">
              {table.columns.map((c) => (
                <li key={c.name} className="flex items-center justify-between gap-2">
                  <span className="font-mono break-all">{c.name}</span>
                  <span className="flex items-center gap-1 text-xs text-muted-foreground">
                    {c.nullable ? c.type : `${c.type} • not null`}
                    {c.is_primary_key && <Badge variant="secondary">PK</Badge>}
                  </span>
                </li>
              ))}
            </ul>
            <Preview projectId={projectId} table={table.name} />
          </>
        )}
      </CardContent>
    </Card>
  );
}
