import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { onSchemaSyncFailed, onSchemaSynced } from '@/backend/proxies';
import { workspaceKeys } from '../keys';
import { fetchConnectionStatus } from './status';

/**
 * The last real connection attempt. Re-read every 30 s and after each schema sync of the
 * project, since a sync (the first one of a new project above all) is such an attempt.
 */
export function useConnectionStatus(projectId: string | undefined) {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (!projectId) return undefined;
    const reread = (synced: string) => {
      if (synced === projectId) {
        void queryClient.invalidateQueries({ queryKey: workspaceKeys.connectionStatus(projectId) });
      }
    };
    const stopOk = onSchemaSynced(reread);
    const stopFailed = onSchemaSyncFailed(reread);
    return () => {
      stopOk();
      stopFailed();
    };
  }, [projectId, queryClient]);
  return useQuery({
    queryKey: workspaceKeys.connectionStatus(projectId),
    queryFn: ({ signal }) => fetchConnectionStatus(projectId as string, signal),
    enabled: Boolean(projectId),
    refetchInterval: 30_000,
  });
}
