import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  fetchKeepAliveAdminStats,
  fetchKeepAliveHistory,
  fetchKeepAliveStatus,
  toggleKeepAlive,
} from './calls';
import { KEEP_ALIVE_STATUS_STALE_MS, keepAliveKeys } from './keys';

export { keepAliveKeys };

export function useKeepAliveStatus(projectId: string | undefined) {
  return useQuery({
    queryKey: keepAliveKeys.status(projectId),
    queryFn: ({ signal }) => fetchKeepAliveStatus(projectId as string, signal),
    enabled: Boolean(projectId),
    staleTime: KEEP_ALIVE_STATUS_STALE_MS,
  });
}

export function useToggleKeepAlive(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (enabled: boolean) => toggleKeepAlive(projectId, enabled),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: keepAliveKeys.status(projectId) }),
  });
}

/** The ping history, read afresh each time the list opens; a failure shows an empty list. */
export function useKeepAliveHistory(projectId: string, open: boolean) {
  return useQuery({
    queryKey: keepAliveKeys.history(projectId),
    queryFn: async ({ signal }) => {
      try {
        return await fetchKeepAliveHistory(projectId, signal);
      } catch (error) {
        console.error('Failed to fetch keep-alive history:', error);
        return [];
      }
    },
    enabled: open,
    gcTime: 0,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
  });
}

/** The administrators' statistics, read once per visit. A refusal is kept as the error. */
export function useKeepAliveAdminStats() {
  return useQuery({
    queryKey: keepAliveKeys.adminStats(),
    queryFn: ({ signal }) => fetchKeepAliveAdminStats(signal),
    retry: false,
    gcTime: 0,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
  });
}
