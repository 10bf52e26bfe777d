import { useState } from 'react';
import { Card } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Spinner } from '@/components/ui/spinner';
import type { Project } from '@/features/projects/hooks';
import { useProjectTables, useTablePage } from '../data/hooks';
import { Pager } from '../table-browser/Pager';
import { pageInfo } from '../table-browser/tableRules';
import { RowsGrid } from './RowsGrid';
import { NamePicker, RefreshButton } from './parts';

/** The compact browser for every kind without a variant of its own. */
export function GenericTables({ project }: { project: Project }) {
  const id = project.id;
  const tables = useProjectTables(id);
  const [chosen, setChosen] = useState('');
  const [page, setPage] = useState(0);
  const [search, setSearch] = useState('');
  const [searchColumn, setSearchColumn] = useState('');

  // The first table is selected once the list arrives.
  const table = chosen || tables.data?.[0] || '';

  const rows = useTablePage(project, {
    table,
    page,
    search,
    searchColumn: searchColumn || null,
  });
  const data = rows.data?.data ?? [];
  const columns = data.length ? Object.keys(data[0]) : [];
  // The table's columns as last seen, so a search without result can still switch column.
  const [knownColumns, setKnownColumns] = useState<string[]>([]);
  const fresh = !rows.isPlaceholderData && columns.length > 0;
  if (fresh && columns.join('\n') !== knownColumns.join('\n')) setKnownColumns(columns);
  const info = pageInfo(
    page,
    rows.data?.count ?? 0,
    data.length,
    rows.data?.count_is_estimate === true,
  );

  return (
    <div className="grid gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <NamePicker
          label="Select table"
          value={table}
          entries={(tables.data ?? []).map((name) => ({ name }))}
          onChange={(next) => {
            // A search belongs to the table it was typed for.
            setChosen(next);
            setPage(0);
            setSearch('');
            setSearchColumn('');
            setKnownColumns([]);
          }}
        />
        {knownColumns.length > 0 && (
          <NamePicker
            label="Search column"
            className="w-48"
            value={searchColumn}
            entries={knownColumns.map((name) => ({ name }))}
            onChange={setSearchColumn}
          />
        )}
        {/* Stays while a search finds nothing, so the user can change it. */}
        {(data.length > 0 || search !== '') && (
          <Input
            aria-label="Search rows"
            className="w-64"
            placeholder="Search..."
            value={search}
            onChange={(e) => {
              setSearch(e.target.value);
              setPage(0);
            }}
          />
        )}
        <RefreshButton label="Refresh rows" onClick={() => void rows.refetch()} />
      </div>
      <Card className="gap-0 overflow-hidden py-0">
        {rows.isLoading ? (
          <div className="grid place-items-center p-10">
            <Spinner />
          </div>
        ) : data.length === 0 ? (
          <p className="p-10 text-center text-muted-foreground">No data found</p>
        ) : (
          <RowsGrid rows={data} columns={columns} />
        )}
        {info.pageCount > 1 && <Pager info={info} page={page} onPage={setPage} />}
      </Card>
    </div>
  );
}
