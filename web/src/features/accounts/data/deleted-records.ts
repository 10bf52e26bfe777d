import { keepPreviousData, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useAuth } from '@/shared/session';
import { backend } from '@/backend/client';
import { callService } from '@/backend/callService';
import { invalidateProject } from '@/backend/projectQueries';
import { accountKeys } from './keys';

export const DELETED_RECORDS_PAGE_SIZE = 25;

export interface ArchivedRecord {
  id: string;
  project_id: string;
  table_name: string;
  original_id: string;
  db_source: string;
  record_data: Record<string, unknown> | null;
  deleted_at: string;
  restored: boolean;
  restored_at: string | null;
}

export interface DeletedRecordsFilters {
  table: string;
  keyword: string;
  showRestored: boolean;
  page: number;
  pageSize?: number;
  /** Not offered on the page yet; kept in the key so a later date filter needs no new cache entry. */
  dateFrom?: string | null;
  dateTo?: string | null;
}

export interface DeletedRecordsPage {
  rows: ArchivedRecord[];
  total: number;
}

/** Escapes the LIKE wildcards so a typed "%", "_" or "\" matches itself. */
export function escapeLike(text: string): string {
  return text.replace(/[\\%_]/g, (c) => `\\${c}`);
}

/** A value inside a double-quoted filter list item: commas and parentheses stay literal. */
function quoted(value: string): string {
  return `"${value.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

export interface ArchiveQueryPlan {
  from: number;
  to: number;
  onlyArchived: boolean;
  /** `ilike` pattern for `table_name`, or null. */
  tablePattern: string | null;
  /** `or` filter list (without the surrounding parentheses), or null. */
  keywordFilter: string | null;
}

/** What the archive read asks for, given the page's filters. */
export function archiveQueryPlan(filters: DeletedRecordsFilters): ArchiveQueryPlan {
  const size = filters.pageSize ?? DELETED_RECORDS_PAGE_SIZE;
  const table = filters.table.trim();
  const keyword = filters.keyword.trim();
  const keywordPattern = quoted(`%${escapeLike(keyword)}%`);
  return {
    from: filters.page * size,
    to: filters.page * size + size - 1,
    onlyArchived: !filters.showRestored,
    tablePattern: table ? `%${escapeLike(table)}%` : null,
    keywordFilter: keyword
      ? `table_name.ilike.${keywordPattern},original_id.ilike.${keywordPattern}`
      : null,
  };
}

export async function fetchDeletedRecords(
  filters: DeletedRecordsFilters,
  signal?: AbortSignal,
): Promise<DeletedRecordsPage> {
  const plan = archiveQueryPlan(filters);
  let query = backend
    .from('deleted_records_archive')
    .select('*', { count: 'exact' })
    .order('deleted_at', { ascending: false })
    .range(plan.from, plan.to);
  if (plan.onlyArchived) query = query.eq('restored', false);
  if (plan.tablePattern) query = query.ilike('table_name', plan.tablePattern);
  if (plan.keywordFilter) query = query.or(plan.keywordFilter);
  if (signal) query = query.abortSignal(signal);
  const { data, error, count } = await query;
  if (error) throw error;
  return { rows: (data ?? []) as ArchivedRecord[], total: count ?? 0 };
}

export function deletedRecordsKey(userId: string | undefined, filters: DeletedRecordsFilters) {
  return [
    ...accountKeys.deletedRecords,
    userId,
    filters.table,
    filters.dateFrom ?? null,
    filters.dateTo ?? null,
    filters.keyword,
    filters.showRestored,
    filters.page,
    filters.pageSize ?? DELETED_RECORDS_PAGE_SIZE,
  ] as const;
}

export function useDeletedRecords(filters: DeletedRecordsFilters) {
  const { user } = useAuth();
  return useQuery({
    queryKey: deletedRecordsKey(user?.id, filters),
    queryFn: ({ signal }) => fetchDeletedRecords(filters, signal),
    enabled: Boolean(user),
    placeholderData: keepPreviousData,
  });
}

/** Writes an archived row back into its table through the backend. */
export async function restoreDeletedRecord(archiveId: string): Promise<void> {
  const answer = await callService<{ error?: unknown } | null>('restore-deleted-record', {
    archive_id: archiveId,
  });
  if (answer && typeof answer.error === 'string' && answer.error) throw new Error(answer.error);
}

export async function purgeDeletedRecord(archiveId: string): Promise<void> {
  const { error } = await backend.from('deleted_records_archive').delete().eq('id', archiveId);
  if (error) throw error;
}

export function useRestoreRecord() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (record: ArchivedRecord) => restoreDeletedRecord(record.id),
    // The row is back in its table: every read of that project may count or list it.
    onSuccess: async (_answer, record) => {
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: accountKeys.deletedRecords }),
        invalidateProject(queryClient, record.project_id),
      ]);
    },
  });
}

export function usePurgeRecord() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (record: ArchivedRecord) => purgeDeletedRecord(record.id),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: accountKeys.deletedRecords }),
  });
}
