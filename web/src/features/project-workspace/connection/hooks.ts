import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { onSchemaSyncFailed, onSchemaSynced } from '@/backend/proxies';
import { fetchConnectionStatus } from './status';

export const connectionStatusKeys = {
  status: (projectId: string | undefined) => ['project-connection-status', projectId] as const,
};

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
        void queryClient.invalidateQueries({ queryKey: connectionStatusKeys.status(projectId) });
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
    queryKey: connectionStatusKeys.status(projectId),
    queryFn: ({ signal }) => fetchConnectionStatus(projectId as string, signal),
    enabled: Boolean(projectId),
    refetchInterval: 30_000,
  });
}
