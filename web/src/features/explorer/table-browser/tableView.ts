import type { QueryClient } from '@tanstack/react-query';
import type { Project } from '@/features/projects/hooks';
import { firstPageQuery } from '../data/hooks';
import { loadTableView } from './loadTableView';

/**
 * Starts what opening a table needs before the view itself has loaded: its code and, under the
 * key the view reads, the unfiltered first page. A page already fresh in the cache is not read again.
 */
export function prepareTableView(queryClient: QueryClient, project: Project, table: string) {
  void loadTableView().catch(() => undefined);
  // A failed read stays in the cache as an error; the view reads it again when it mounts.
  void queryClient.prefetchQuery(firstPageQuery(project, table));
}
