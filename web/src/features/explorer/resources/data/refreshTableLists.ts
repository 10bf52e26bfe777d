import type { QueryClient } from '@tanstack/react-query';
import { forgetProjectTables, proxyKeys } from '@/backend/proxies';
import { workspaceKeys } from '@/features/project-workspace/keys';

/**
 * After a table or collection was created: drops the remembered table list (it would hide
 * the new name for a minute) and re-reads the sidebar's and the explorer's lists.
 */
export async function refreshTableLists(queryClient: QueryClient, projectId: string) {
  forgetProjectTables(projectId);
  await Promise.all([
    queryClient.invalidateQueries({ queryKey: workspaceKeys.tablesListPrefix(projectId) }),
    queryClient.invalidateQueries({ queryKey: proxyKeys.projectTables(projectId) }),
  ]);
}
