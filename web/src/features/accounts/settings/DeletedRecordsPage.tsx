import type { ReactNode } from 'react';
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import {
  ChevronLeft,
  ChevronRight,
  Eye,
  ExternalLink,
  RotateCcw,
  Search,
  Trash2,
  Archive,
} from 'lucide-react';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Skeleton } from '@/components/ui/skeleton';
import { Switch } from '@/components/ui/switch';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';
import {
  DELETED_RECORDS_PAGE_SIZE,
  useDeletedRecords,
  type ArchivedRecord,
} from '../data/deleted-records';
import { ConfirmArchiveDialog, RecordDialog, type ConfirmMode } from './ArchiveDialogs';
import { ArchiveStatus } from './ArchiveStatus';
import { SettingsSection } from './SettingsSection';
import {
  pageCount,
  recordCountLabel,
  recordPreview,
  shortId,
  viewInTablePath,
} from './archiveView';
import { countNoun } from '@/lib/plural';

function Preview({ data }: { data: ArchivedRecord['record_data'] }) {
  const preview = recordPreview(data);
  return (
    <div className="max-w-52 space-y-0.5 font-mono text-xs">
      {preview.fields.map((field) => (
        <div key={field.name} className="truncate">
          <span className="text-muted-foreground">{field.name}:</span> {field.value}
        </div>
      ))}
      {preview.more > 0 && <div className="text-muted-foreground">+{preview.more} more fields</div>}
    </div>
  );
}

function IconAction({
  label,
  onClick,
  children,
  destructive,
}: {
  label: string;
  onClick: () => void;
  children: ReactNode;
  destructive?: boolean;
}) {
  return (
    <Button
      variant="ghost"
      size="icon-sm"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={destructive ? 'text-destructive hover:text-destructive' : undefined}
    >
      {children}
    </Button>
  );
}

/** The archive of deleted rows, with restore and purge. */
export function SettingsDeletedRecordsPage() {
  const navigate = useNavigate();
  const [page, setPage] = useState(0);
  const [table, setTable] = useState('');
  const [keyword, setKeyword] = useState('');
  const [showRestored, setShowRestored] = useState(false);
  const [viewing, setViewing] = useState<ArchivedRecord | null>(null);
  const [confirming, setConfirming] = useState<{
    record: ArchivedRecord;
    mode: ConfirmMode;
  } | null>(null);

  usePageMeta(
    'Deleted Records',
    'View and restore deleted database records.',
    'deleted, records, archive, restore, recovery',
  );

  const { data, isLoading } = useDeletedRecords({ table, keyword, showRestored, page });
  const rows = data?.rows ?? [];
  const total = data?.total ?? 0;
  const pages = pageCount(total, DELETED_RECORDS_PAGE_SIZE);
  const filtered = table !== '' || keyword !== '' || showRestored;

  // Any filter change starts again at the first page.
  const filter =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      setPage(0);
    };
  const clear = () => {
    setTable('');
    setKeyword('');
    setShowRestored(false);
    setPage(0);
  };

  return (
    <SettingsSection
      title="Deleted Records"
      description="View, restore, or permanently remove deleted database records. All deletions are automatically archived here."
      action={
        <Badge variant="secondary" data-testid="record-count">
          {recordCountLabel(total)}
        </Badge>
      }
    >
      <div className="space-y-4">
        <div className="flex flex-wrap items-end gap-3">
          <div className="min-w-48 flex-1 space-y-1.5">
            <Label htmlFor="archive-search">Search</Label>
            <div className="relative">
              <Search className="pointer-events-none absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                id="archive-search"
                className="pl-8"
                placeholder="Search by table or ID..."
                value={keyword}
                onChange={(e) => filter(setKeyword)(e.target.value)}
              />
            </div>
          </div>
          <div className="min-w-40 flex-1 space-y-1.5">
            <Label htmlFor="archive-table">Table</Label>
            <Input
              id="archive-table"
              placeholder="Filter by table..."
              value={table}
              onChange={(e) => filter(setTable)(e.target.value)}
            />
          </div>
          <div className="flex h-9 items-center gap-2">
            <Switch
              id="archive-restored"
              checked={showRestored}
              onCheckedChange={filter(setShowRestored)}
            />
            <Label htmlFor="archive-restored">Show restored</Label>
          </div>
          {filtered && (
            <Button variant="outline" onClick={clear}>
              Clear
            </Button>
          )}
        </div>

        {isLoading ? (
          <div className="space-y-2" data-testid="archive-loading">
            {Array.from({ length: 5 }, (_, i) => (
              <Skeleton key={i} className="h-12 w-full" />
            ))}
          </div>
        ) : rows.length === 0 ? (
          <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed py-12 text-center">
            <Archive className="size-8 text-muted-foreground" aria-hidden="true" />
            <h3 className="font-semibold">No deleted records</h3>
            <p className="max-w-sm text-sm text-muted-foreground">
              {filtered
                ? 'No records match your filters. Try adjusting your search criteria.'
                : "When you delete rows from your databases, they'll appear here for recovery."}
            </p>
            {filtered && (
              <Button variant="outline" size="sm" className="mt-2" onClick={clear}>
                Clear Filters
              </Button>
            )}
          </div>
        ) : (
          <div className="overflow-x-auto rounded-lg border">
            <Table>
              <TableHeader>
                <TableRow>
                  <TableHead>Table</TableHead>
                  <TableHead>Original ID</TableHead>
                  <TableHead>Database</TableHead>
                  <TableHead>Deleted</TableHead>
                  <TableHead>Preview</TableHead>
                  <TableHead>Status</TableHead>
                  <TableHead className="text-right">Actions</TableHead>
                </TableRow>
              </TableHeader>
              <TableBody>
                {rows.map((record) => {
                  const deleted = new Date(record.deleted_at);
                  return (
                    <TableRow key={record.id}>
                      <TableCell className="max-w-36 font-medium break-all">
                        {record.table_name}
                      </TableCell>
                      <TableCell
                        className="font-mono text-xs whitespace-nowrap"
                        title={record.original_id}
                      >
                        {shortId(record.original_id)}
                      </TableCell>
                      <TableCell>{record.db_source}</TableCell>
                      <TableCell className="text-xs whitespace-nowrap">
                        <div>{deleted.toLocaleDateString()}</div>
                        <div className="text-muted-foreground">{deleted.toLocaleTimeString()}</div>
                      </TableCell>
                      <TableCell>
                        <Preview data={record.record_data} />
                      </TableCell>
                      <TableCell>
                        <ArchiveStatus restored={record.restored} />
                      </TableCell>
                      <TableCell>
                        <div className="flex justify-end gap-1">
                          <IconAction label="View full record" onClick={() => setViewing(record)}>
                            <Eye />
                          </IconAction>
                          {record.restored ? (
                            <IconAction
                              label="View in Table"
                              onClick={() => navigate(viewInTablePath(record))}
                            >
                              <ExternalLink />
                            </IconAction>
                          ) : (
                            <IconAction
                              label="Restore record"
                              onClick={() => setConfirming({ record, mode: 'restore' })}
                            >
                              <RotateCcw />
                            </IconAction>
                          )}
                          <IconAction
                            label="Permanently delete"
                            destructive
                            onClick={() => setConfirming({ record, mode: 'delete' })}
                          >
                            <Trash2 />
                          </IconAction>
                        </div>
                      </TableCell>
                    </TableRow>
                  );
                })}
              </TableBody>
            </Table>
          </div>
        )}

        {pages > 1 && (
          <div
            className="flex flex-wrap items-center justify-between gap-3 text-sm"
            data-testid="archive-pager"
          >
            <span className="text-muted-foreground">
              {total} total {countNoun(total, 'record')}
            </span>
            <div className="flex items-center gap-2">
              <Button
                variant="outline"
                size="icon-sm"
                aria-label="Previous page"
                disabled={page === 0}
                onClick={() => setPage((p) => p - 1)}
              >
                <ChevronLeft />
              </Button>
              <span>
                Page {page + 1} of {pages}
              </span>
              <Button
                variant="outline"
                size="icon-sm"
                aria-label="Next page"
                disabled={page >= pages - 1}
                onClick={() => setPage((p) => p + 1)}
              >
                <ChevronRight />
              </Button>
            </div>
          </div>
        )}
      </div>

      <RecordDialog record={viewing} onOpenChange={(open) => !open && setViewing(null)} />
      <ConfirmArchiveDialog target={confirming} onClose={() => setConfirming(null)} />
    </SettingsSection>
  );
}
