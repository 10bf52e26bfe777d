import { useState } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { ArrowLeft, Check, Copy, Pencil, Trash2 } from 'lucide-react';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import { Spinner } from '@/components/ui/spinner';
import { toast } from '@/components/ui/use-toast';
import { useProject } from '@/features/projects/hooks';
import { useSafeDeleteRow, useTableColumns, useTablePage, useUpdateRow } from '../data/hooks';
import type { Row } from '../data/types';
import { isImageText, isVideoText, valuePretty } from '../table-browser/cellDisplay';
import { DeleteRowDialog } from '../table-browser/DeleteRowDialog';
import { NoRowKeyNote } from '../table-browser/NoRowKeyNote';
import {
  keyValueText,
  routeTableName,
  rowKeyFor,
  searchColumnsFor,
} from '../table-browser/tableRules';
import { FilePreview, type PreviewTarget } from './FilePreview';
import { RowActionsCard } from './RowActionsCard';
import { RowEditDialog } from './RowEditDialog';
import { readRowLink } from './rowLink';
import { fileReference, rowKeyColumn, rowTitle, statusColumn, uploadTargets } from './rowRules';
import { signedUrl } from './rowData';

function message(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function FieldValue({ value, onView }: { value: unknown; onView: (value: string) => void }) {
  if (value === null || value === undefined) return <Badge variant="outline">null</Badge>;
  if (typeof value === 'object')
    return <pre className="text-xs whitespace-pre-wrap">{JSON.stringify(value, null, 2)}</pre>;
  const text = String(value);
  const reference = fileReference(value);
  return (
    <div className="grid gap-2">
      {typeof value === 'string' && isImageText(text) && (
        <img src={text} alt="" className="max-h-64 rounded border object-contain" />
      )}
      {typeof value === 'string' && !isImageText(text) && isVideoText(text) && (
        <video src={text} controls className="max-h-64 rounded border" />
      )}
      <span className="break-all">{text}</span>
      {reference && (
        <Button variant="outline" size="sm" className="w-fit" onClick={() => onView(text)}>
          View
        </Button>
      )}
    </div>
  );
}

/** One row in full, with editing, status shortcuts, file upload and the archiving delete. */
export function RowDetailPage() {
  const { id = '', tableName = '', rowIndex = '0' } = useParams();
  const table = routeTableName(tableName);
  const index = Number.parseInt(rowIndex, 10) || 0;
  const [params] = useSearchParams();
  const link = readRowLink(params);
  const navigate = useNavigate();
  const { data: project } = useProject(id);
  usePageMeta(table, `View and manage data in the ${table} table.`, null, null, project?.name);

  const columns = useTableColumns(project, table);
  const searchColumns =
    link.search && !link.searchColumn ? searchColumnsFor(link.search, columns.data ?? []) : [];
  const page = useTablePage(project, {
    table,
    page: link.page,
    search: link.search,
    searchColumn: link.searchColumn,
    searchColumns: searchColumns.length ? searchColumns : undefined,
    orderBy: link.orderBy,
    orderDir: link.orderDir,
  });
  const update = useUpdateRow(project, table);
  const remove = useSafeDeleteRow(id, table);
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewTarget | null>(null);
  const [loadingPreview, setLoadingPreview] = useState(false);

  const back = `/project/${id}/table/${encodeURIComponent(table)}`;
  if (page.isLoading || !project)
    return (
      <div className="grid place-items-center p-10">
        <Spinner />
      </div>
    );
  const row: Row | undefined = page.data?.data[index];
  if (!row)
    return (
      <div className="grid justify-items-start gap-3 p-6">
        <Button variant="outline" asChild>
          <Link to={back}>
            <ArrowLeft /> Back to {table}
          </Link>
        </Button>
        <h1 className="text-lg font-medium">Row not found</h1>
      </div>
    );

  // The primary key names the row when the descriptions give one; a table without one keeps
  // the id-or-first-key rule for edits (the backend refuses a change that would touch several
  // rows) and offers no delete.
  const primaryKey = rowKeyFor(row, columns.data, rowKeyColumn);
  const keyColumn = primaryKey ?? rowKeyColumn(row);
  const match = { column: keyColumn, value: row[keyColumn] };
  const status = statusColumn(row);
  const targets = uploadTargets(row, columns.data ?? []);

  async function save(values: Row) {
    try {
      await update.mutateAsync({ match, values });
      toast({ title: 'Row updated' });
      setEditing(false);
      void page.refetch();
    } catch (error) {
      toast({ variant: 'destructive', title: message(error, 'Failed to update row') });
    }
  }

  async function confirmDelete() {
    try {
      await remove.mutateAsync({ primaryKey: keyColumn, value: keyValueText(match.value) });
      toast({
        title: 'Record deleted and archived',
        description: 'You can restore it from Settings → Deleted Records',
      });
      setDeleting(false);
      navigate(back);
    } catch (error) {
      toast({ variant: 'destructive', title: 'Delete failed', description: message(error, '') });
    }
  }

  async function view(value: string) {
    const reference = fileReference(value);
    if (!reference) return;
    if (reference.kind === 'web') {
      setPreview({ url: reference.url });
      return;
    }
    setLoadingPreview(true);
    try {
      const url = await signedUrl(id, reference.bucket, reference.path);
      setPreview({ url, file: { bucket: reference.bucket, path: reference.path } });
    } catch (error) {
      console.error('Failed to get signed URL:', error);
      toast({ variant: 'destructive', title: 'Failed to load file preview' });
    } finally {
      setLoadingPreview(false);
    }
  }

  async function copy(key: string, value: unknown) {
    await navigator.clipboard?.writeText(valuePretty(value));
    toast({ title: 'Copied to clipboard' });
    setCopied(key);
    setTimeout(() => setCopied((c) => (c === key ? null : c)), 2000);
  }

  return (
    <div className="grid gap-4 p-6">
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="ghost" size="icon" aria-label="Back" asChild>
          <Link to={back}>
            <ArrowLeft />
          </Link>
        </Button>
        <div className="min-w-0 flex-1">
          <p className="text-sm text-muted-foreground">{table}</p>
          <h1 className="truncate text-2xl font-semibold">{rowTitle(row, index)}</h1>
        </div>
        {loadingPreview && <Spinner />}
        <Button variant="outline" onClick={() => setEditing(true)}>
          <Pencil /> Edit Row
        </Button>
        {primaryKey !== null && (
          <Button variant="destructive" onClick={() => setDeleting(true)}>
            <Trash2 /> Delete Row
          </Button>
        )}
      </div>
      {primaryKey === null && <NoRowKeyNote />}

      {(status || targets.length > 0) && (
        <RowActionsCard
          projectId={id}
          project={project}
          table={table}
          statusColumn={status}
          targets={targets}
          onStatus={(value) => status && void save({ [status]: value })}
          onLinked={(column, path) => update.mutateAsync({ match, values: { [column]: path } })}
          afterLink={() => void page.refetch()}
        />
      )}

      <Card>
        <CardContent className="grid gap-0 divide-y p-0">
          {Object.entries(row).map(([key, value]) => (
            <div key={key} className="grid grid-cols-[12rem_1fr_auto] items-start gap-3 px-4 py-3">
              <span className="text-xs font-medium text-muted-foreground uppercase">{key}</span>
              <div className="min-w-0 text-sm">
                <FieldValue value={value} onView={(v) => void view(v)} />
              </div>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label={`Copy ${key}`}
                onClick={() => void copy(key, value)}
              >
                {copied === key ? <Check /> : <Copy />}
              </Button>
            </div>
          ))}
        </CardContent>
      </Card>

      {editing && (
        <RowEditDialog
          open
          row={row}
          saving={update.isPending}
          onClose={() => setEditing(false)}
          onSave={(values) => void save(values)}
        />
      )}
      <DeleteRowDialog
        open={deleting}
        table={table}
        restoreHint="A backup will be saved and can be restored later."
        deleting={remove.isPending}
        onClose={() => setDeleting(false)}
        onConfirm={() => void confirmDelete()}
        preview={
          <>
            <div>
              <span className="text-muted-foreground">Table:</span> {table}
            </div>
            <div>
              <span className="text-muted-foreground">Key:</span> {keyColumn} ={' '}
              {keyValueText(match.value)}
            </div>
            <div className="text-muted-foreground">Preview:</div>
            <pre className="max-h-40 overflow-auto text-xs whitespace-pre-wrap">
              {JSON.stringify(row, null, 2).slice(0, 500)}
            </pre>
          </>
        }
      />
      <FilePreview projectId={id} target={preview} onClose={() => setPreview(null)} />
    </div>
  );
}
