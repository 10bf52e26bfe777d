import {
  keepPreviousData,
  queryOptions,
  useMutation,
  useQuery,
  useQueryClient,
} from '@tanstack/react-query';
import { fetchProjectTables, proxyKeys } from '@/backend/proxies';
import type { Project } from '@/features/projects/hooks';
import { accountKeys } from '@/features/accounts/data/keys';
import { shouldRetryRead } from '../table-browser/tableRules';
import { explorerKeys } from './keys';
import {
  fetchColumns,
  fetchProjectUsers,
  fetchTablePage,
  insertRow,
  safeDeleteRow,
  updateRow,
  type PageRequest,
  type RowMatch,
} from './rows';
import type { Row } from './types';

export { explorerKeys };

export function useTableColumns(project: Project | undefined, table: string) {
  return useQuery({
    queryKey: explorerKeys.columns(project?.id, table),
    queryFn: ({ signal }) => fetchColumns(project as Project, table, signal),
    enabled: Boolean(project && table),
  });
}

function pageQuery(project: Project | undefined, request: PageRequest) {
  return queryOptions({
    queryKey: explorerKeys.page(project?.id, request),
    queryFn: ({ signal }) => fetchTablePage(project as Project, request, signal),
    retry: shouldRetryRead,
  });
}

/** The page a table opens on (no search, default sort), under the same key the view reads. */
export function firstPageQuery(project: Project, table: string) {
  return pageQuery(project, { table, page: 0 });
}

/** One page of rows; the previous page stays on screen while the next one loads. */
export function useTablePage(project: Project | undefined, request: PageRequest) {
  return useQuery({
    ...pageQuery(project, request),
    enabled: Boolean(project && request.table),
    placeholderData: keepPreviousData,
  });
}

/** The plain list of a project's table names. */
export function useProjectTables(projectId: string) {
  return useQuery({
    queryKey: proxyKeys.projectTables(projectId),
    queryFn: ({ signal }) => fetchProjectTables(projectId, false, false, false, null, signal),
  });
}

export function useProjectUsers(projectId: string | undefined, enabled: boolean) {
  return useQuery({
    queryKey: explorerKeys.users(projectId),
    queryFn: ({ signal }) => fetchProjectUsers(projectId as string, signal),
    enabled: Boolean(projectId) && enabled,
    staleTime: 5 * 60 * 1000,
    refetchOnWindowFocus: false,
  });
}

export function useInsertRow(project: Project | undefined, table: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (values: Row) => insertRow(project as Project, table, values),
    onSuccess: () =>
      queryClient.invalidateQueries({ queryKey: explorerKeys.tablePages(project?.id, table) }),
  });
}

export function useUpdateRow(project: Project | undefined, table: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ match, values }: { match: RowMatch; values: Row }) =>
      updateRow(project as Project, table, match, values),
    onSuccess: () =>
      queryClient.invalidateQueries({ queryKey: explorerKeys.tablePages(project?.id, table) }),
  });
}

export function useSafeDeleteRow(projectId: string | undefined, table: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ primaryKey, value }: { primaryKey: string; value: string }) =>
      safeDeleteRow(projectId as string, table, primaryKey, value),
    onSuccess: async () => {
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: accountKeys.deletedRecords }),
        queryClient.invalidateQueries({ queryKey: explorerKeys.tablePages(projectId, table) }),
      ]);
    },
  });
}
