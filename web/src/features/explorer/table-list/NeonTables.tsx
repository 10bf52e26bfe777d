import { useState } from 'react';
import { useNeonRefresh, useNeonSchema, useNeonTableData } from '@/backend/proxies';
import { Badge } from '@/components/ui/badge';
import { Card, CardContent } from '@/components/ui/card';
import type { Row } from '../data/types';
import { Pager } from '../table-browser/Pager';
import { PAGE_SIZE, pageInfo } from '../table-browser/tableRules';
import { RowsGrid } from './RowsGrid';
import { Spinner } from '@/components/ui/spinner';
import { ConnectFailed, Connecting, NamePicker, RefreshButton } from './parts';
import { countText } from '@/lib/plural';

/** Neon and plain PostgreSQL: tables from the synced schema, rows through the schema service. */
export function NeonTables({ projectId }: { projectId: string }) {
  const schema = useNeonSchema(projectId);
  const refresh = useNeonRefresh(projectId);
  const [chosen, setChosen] = useState('');
  const [page, setPage] = useState(0);
  const tables = schema.data?.tables ?? [];

  const table = chosen || tables[0]?.name || '';

  const rows = useNeonTableData(projectId, table || undefined, page, PAGE_SIZE);

  if (schema.isLoading) return <Connecting text="Connecting to Neon database…" />;
  if (schema.isError)
    return (
      <ConnectFailed
        title="Could not connect to Neon"
        error={schema.error}
        fallback="Failed to fetch schema"
        onRetry={() => void refresh()}
      />
    );
  if (tables.length === 0)
    return (
      <div className="grid justify-items-center gap-1 p-10 text-center">
        <p className="font-medium">No public tables found</p>
        <p className="text-sm text-muted-foreground">
          Make sure your database has tables in the public schema.
        </p>
      </div>
    );

  const data = (rows.data?.data ?? []) as Row[];
  const columns = data.length ? Object.keys(data[0]) : [];
  const counted = pageInfo(page, rows.data?.count ?? 0, data.length, false);
  const info = { ...counted, countText: (rows.data?.count ?? 0).toLocaleString() };

  return (
    <div className="grid gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <NamePicker
          label="Select table"
          className="w-72"
          value={table}
          entries={tables.map((t) => ({
            name: t.name,
            detail: <Badge variant="secondary">{countText(t.row_count ?? 0, 'row')}</Badge>,
          }))}
          onChange={(next) => {
            setChosen(next);
            setPage(0);
          }}
        />
        <RefreshButton
          spinning={rows.isFetching}
          onClick={() => {
            void refresh();
            void rows.refetch();
          }}
        />
        <span className="ml-auto text-sm text-muted-foreground">
          {countText(tables.length, 'table')} via Neon
        </span>
      </div>
      {!table ? (
        <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
          {tables.map((t) => (
            <Card key={t.name}>
              <CardContent className="grid gap-1">
                <span className="font-medium">{t.name}</span>
                <span className="text-sm text-muted-foreground">
                  {countText(t.row_count ?? 0, 'row')}
                </span>
                <Badge
                  className={t.type === 'VIEW' ? 'bg-amber-500/15 text-amber-600' : undefined}
                  variant="secondary"
                >
                  {t.type === 'VIEW' ? 'VIEW' : 'TABLE'}
                </Badge>
              </CardContent>
            </Card>
          ))}
        </div>
      ) : (
        <Card className="gap-0 overflow-hidden py-0">
          {rows.isLoading ? (
            <div className="grid place-items-center p-10">
              <Spinner />
            </div>
          ) : data.length === 0 ? (
            <p className="p-10 text-center text-muted-foreground">No rows found in {table}</p>
          ) : (
            <RowsGrid rows={data} columns={columns} mono headerClass={() => 'tracking-wide'} />
          )}
          {info.pageCount > 1 && <Pager info={info} page={page} onPage={setPage} />}
        </Card>
      )}
    </div>
  );
}
