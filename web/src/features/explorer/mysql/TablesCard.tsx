import { useState, type ReactNode } from 'react';
import { Database } from 'lucide-react';
import { useMysqlTables } from '@/backend/proxies';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Spinner } from '@/components/ui/spinner';
import { listedNames } from '../kind-page/listedNames';
import { TableRow } from './TableRow';

/** The tables of the project's database; one row open at a time. */
export function TablesCard({
  projectId,
  templates,
}: {
  projectId: string;
  /** The template picker offered when there are no tables. */
  templates: ReactNode;
}) {
  const tables = useMysqlTables(projectId);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const names = listedNames(tables.data);

  let body: ReactNode;
  if (tables.isPending) {
    body = (
      <div className="flex items-center justify-center gap-2 py-8 text-muted-foreground">
        <Spinner className="size-4" />
        Loading tables...
      </div>
    );
  } else if (names.length === 0) {
    body = (
      <div className="grid justify-items-center gap-3 rounded-lg border-2 border-dashed p-10 text-center">
        <Database className="size-8 text-muted-foreground" aria-hidden />
        <p className="text-muted-foreground">No tables found in this database.</p>
        {templates}
      </div>
    );
  } else {
    body = (
      <ul className="grid gap-2">
        {names.map((name) => (
          <TableRow
            key={name}
            projectId={projectId}
            name={name}
            open={openRow === name}
            onToggle={() => setOpenRow((open) => (open === name ? null : name))}
          />
        ))}
      </ul>
    );
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Database className="size-5 text-blue-600" aria-hidden />
          Tables {names.length > 0 && `(${names.length})`}
        </CardTitle>
      </CardHeader>
      <CardContent>{body}</CardContent>
    </Card>
  );
}
