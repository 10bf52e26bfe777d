import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { Plus, RefreshCw } from 'lucide-react';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { toast } from '@/components/ui/use-toast';
import { countNoun } from '@/lib/plural';
import { useProject } from '@/features/projects/hooks';
import { useProjectConnection } from '@/features/project-workspace/data';
import {
  useInsertRow,
  useProjectUsers,
  useSafeDeleteRow,
  useTableColumns,
  useTablePage,
} from '../data/hooks';
import type { Row } from '../data/types';
import { rowPageLink } from '../row/rowLink';
import { valueText } from './cellDisplay';
import { DeleteRowDialog } from './DeleteRowDialog';
import { NoRowKeyNote } from './NoRowKeyNote';
import { Pager } from './Pager';
import { RowDetailsDialog } from './RowDetailsDialog';
import { ColumnAndSortBar, QuickSearch, ResultStrip, SearchBox } from './SearchControls';
import { TableGrid } from './TableGrid';
import {
  DEFAULT_SORT,
  canDeleteRows,
  hasStoredSupabaseUrl,
  offersUserList,
  deleteKeyColumn,
  isRateLimited,
  keyValueText,
  pageInfo,
  routeTableName,
  searchColumnsFor,
  type ColumnDescription,
  type SortOption,
} from './tableRules';

const DEBOUNCE_MS = 250;

// The insert dialog carries the row templates and sample generators: loaded when first wanted,
// so opening a table does not wait for them.
const loadInsertDialog = () => import('../insert/InsertRowDialog');
const InsertRowDialog = lazy(async () => ({ default: (await loadInsertDialog()).InsertRowDialog }));
const preloadInsertDialog = () => void loadInsertDialog().catch(() => undefined);

function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/**
 * One table's rows. The view's state (search, column, sort, page, dialogs) belongs to one table:
 * moving to another table from the sidebar keeps this route mounted, so the view is keyed by
 * project and table and every table opens unfiltered on its first page.
 */
export function TableBrowserPage() {
  const { id = '', tableName = '' } = useParams();
  const table = routeTableName(tableName);
  return <TableView key={`${id}/${table}`} id={id} table={table} />;
}

/** Search, sort, paging, details, archiving delete and the insert dialog of one table. */
function TableView({ id, table }: { id: string; table: string }) {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const { data: project } = useProject(id);
  usePageMeta(table, `View and manage data in the ${table} table.`, null, null, project?.name);

  const [page, setPage] = useState(0);
  const [typed, setTyped] = useState('');
  const [applied, setApplied] = useState('');
  const [searchColumn, setSearchColumn] = useState<string | null>(null);
  const [sort, setSort] = useState<SortOption>(DEFAULT_SORT);
  const [insertOpen, setInsertOpen] = useState(false);
  // Stays mounted after its first opening, so closing can animate and reopening keeps no wait.
  const [insertMounted, setInsertMounted] = useState(false);
  const [toDelete, setToDelete] = useState<Row | null>(null);
  const [details, setDetails] = useState<Row | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (typed === applied) return;
    const timer = setTimeout(() => {
      setApplied(typed);
      setPage(0);
    }, DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [typed, applied]);

  const columns = useTableColumns(project, table);
  const descriptions = columns.data;
  const searchColumns = useMemo(
    () => (applied && !searchColumn ? searchColumnsFor(applied, descriptions ?? []) : undefined),
    [applied, searchColumn, descriptions],
  );
  const rows = useTablePage(project, {
    table,
    page,
    search: applied,
    searchColumn,
    searchColumns: searchColumns?.length ? searchColumns : undefined,
    orderBy: sort.column,
    orderDir: sort.direction,
  });

  useEffect(() => {
    if (rows.error && isRateLimited(rows.error)) {
      toast({
        variant: 'destructive',
        title: 'Too many requests. Please wait a moment before trying again.',
        duration: 5000,
      });
    }
  }, [rows.error]);

  const data = rows.data?.data ?? [];
  const count = rows.data?.count;
  const rowColumns = data.length ? Object.keys(data[0]) : [];
  const info = pageInfo(page, count ?? 0, data.length, rows.data?.count_is_estimate === true);
  const typing = typed !== applied;
  const deletable = canDeleteRows(descriptions);

  const insertColumns: ColumnDescription[] =
    descriptions && descriptions.length
      ? descriptions
      : rowColumns.map((c) => ({ column_name: c, data_type: 'text', extra: 'null' }));
  const hasUserColumn = insertColumns.some((c) => c.column_name.toLowerCase().includes('user_id'));
  const usersPossible = offersUserList(project?.db_provider, hasUserColumn);
  // The stored URL is only asked for when the dialog could use it.
  const connection = useProjectConnection(insertOpen && usersPossible ? id : undefined);
  const wantsUsers =
    insertOpen && usersPossible && hasStoredSupabaseUrl(connection.data?.supabase_url);
  const users = useProjectUsers(id, wantsUsers);
  const insert = useInsertRow(project, table);
  const remove = useSafeDeleteRow(id, table);

  function clearAll() {
    setTyped('');
    setApplied('');
    setSearchColumn(null);
    setSort(DEFAULT_SORT);
    setPage(0);
    searchRef.current?.focus();
  }

  function toggleColumn(column: string) {
    setSearchColumn((current) => (current === column ? null : column));
    setPage(0);
  }

  async function confirmDelete() {
    if (!toDelete) return;
    const key = deleteKeyColumn(toDelete, descriptions);
    if (key === null) return;
    try {
      await remove.mutateAsync({ primaryKey: key, value: keyValueText(toDelete[key]) });
      toast({
        title: 'Record deleted and archived',
        description: 'Restorable from Settings → Deleted Records',
      });
      setToDelete(null);
      void rows.refetch();
    } catch (error) {
      toast({
        variant: 'destructive',
        title: 'Delete failed',
        description: errorMessage(error, ''),
      });
    }
  }

  // The one toast of an insert; a failure is raised again so the dialog stays open.
  async function submitInsert(values: Row) {
    try {
      await insert.mutateAsync(values);
    } catch (error) {
      toast({ variant: 'destructive', title: errorMessage(error, 'Failed to insert row') });
      throw error;
    }
    toast({ title: 'Row inserted' });
    setInsertOpen(false);
    void rows.refetch();
  }

  const notificationId = params.get('notificationId');
  return (
    <div className="grid gap-4 p-6">
      {params.get('notification') === 'new' && (
        <div className="flex items-center gap-2 rounded-md border border-primary/40 bg-primary/10 px-3 py-2 text-sm">
          <Badge>NEW</Badge>
          <span>
            You opened this table from a new notification
            {notificationId ? ` (#${notificationId.slice(0, 8)})` : ''}.
          </span>
        </div>
      )}
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">{table}</h1>
          <p className="text-sm text-muted-foreground" data-testid="row-count">
            {count === undefined ? '—' : `${info.countText} ${countNoun(count, 'row')}`}
          </p>
          {!deletable && <NoRowKeyNote className="mt-1" />}
        </div>
        <div className="flex gap-2">
          <Button
            variant="outline"
            size="icon"
            aria-label="Refresh rows"
            onClick={() => void rows.refetch()}
          >
            <RefreshCw className={rows.isFetching ? 'animate-spin' : undefined} />
          </Button>
          <Button
            onPointerEnter={preloadInsertDialog}
            onFocus={preloadInsertDialog}
            onClick={() => {
              setInsertMounted(true);
              setInsertOpen(true);
            }}
          >
            <Plus /> Add Row
          </Button>
        </div>
      </div>

      <SearchBox
        inputRef={searchRef}
        table={table}
        value={typed}
        searchColumn={searchColumn}
        busy={typing || rows.isFetching}
        onChange={setTyped}
        onClear={clearAll}
      />
      {!applied && !typed && rowColumns.length > 0 && (
        <QuickSearch
          rowColumns={rowColumns}
          onPick={(column) => {
            setSearchColumn(column);
            setPage(0);
            searchRef.current?.focus();
          }}
        />
      )}
      {rowColumns.length > 0 && (
        <ColumnAndSortBar
          rowColumns={rowColumns}
          searchColumn={searchColumn}
          sort={sort}
          showClear={Boolean(applied || searchColumn || sort.column)}
          onToggleColumn={toggleColumn}
          onSort={(next) => {
            setSort(next);
            setPage(0);
          }}
          onClearAll={clearAll}
        />
      )}
      {applied && rows.data && (
        <ResultStrip
          count={info.countText}
          term={applied}
          searchColumn={searchColumn}
          page={page + 1}
          pages={info.pageCount}
        />
      )}

      <Card className="gap-0 overflow-hidden py-0">
        {data.length === 0 && !rows.isLoading && !typing && !rows.isFetching ? (
          applied ? (
            <div className="grid justify-items-center gap-2 p-10 text-center">
              <p className="font-medium">No results found</p>
              <p className="text-sm text-muted-foreground">
                No matches for "{applied}"{searchColumn ? ` in column "${searchColumn}"` : ''}. Try
                a different search term or column.
              </p>
              <Button variant="outline" size="sm" onClick={clearAll}>
                Clear Search
              </Button>
            </div>
          ) : (
            <p className="p-10 text-center text-muted-foreground">No data found</p>
          )
        ) : (
          <TableGrid
            rows={data}
            rowColumns={rowColumns}
            searchColumn={searchColumn}
            term={applied}
            loading={rows.isLoading || typing || rows.isFetching}
            overlay={rows.isFetching || typing}
            onToggleColumn={toggleColumn}
            onOpenRow={(index) =>
              navigate(
                rowPageLink(id, table, index, {
                  page,
                  search: applied,
                  searchColumn,
                  orderBy: sort.column,
                  orderDir: sort.direction,
                }),
              )
            }
            onDelete={deletable ? setToDelete : undefined}
            onDetails={setDetails}
          />
        )}
        {info.pageCount > 1 && (
          <Pager info={info} page={page} onPage={setPage} label={(p, n) => `Pg ${p}/${n}`} />
        )}
      </Card>

      <RowDetailsDialog table={table} row={details} onClose={() => setDetails(null)} />
      <DeleteRowDialog
        open={toDelete !== null}
        table={table}
        restoreHint="A backup will be saved and can be restored later from Settings → Deleted Records."
        deleting={remove.isPending}
        onClose={() => setToDelete(null)}
        onConfirm={() => void confirmDelete()}
        preview={
          <>
            <div>
              <span className="text-muted-foreground">Table:</span> {table}
            </div>
            {toDelete &&
              Object.keys(toDelete)
                .slice(0, 3)
                .map((column) => (
                  <div key={column} className="truncate">
                    <span className="text-muted-foreground">{column}:</span>{' '}
                    {valueText(toDelete[column]).slice(0, 60)}
                  </div>
                ))}
          </>
        }
      />
      {insertMounted && (
        <Suspense fallback={null}>
          <InsertRowDialog
            open={insertOpen}
            onOpenChange={setInsertOpen}
            projectId={id}
            table={table}
            columns={columns.isSuccess || rowColumns.length ? insertColumns : []}
            sampleRows={data}
            users={wantsUsers ? (users.data ?? []) : undefined}
            usersLoading={users.isLoading && wantsUsers}
            saving={insert.isPending}
            onSubmit={submitInsert}
          />
        </Suspense>
      )}
    </div>
  );
}
