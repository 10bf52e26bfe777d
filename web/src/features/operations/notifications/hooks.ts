import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useAuth } from '@/shared/session/authContext';
import {
  fetchNotifications,
  fetchProjectNotifications,
  markNotificationRead,
  markNotificationsRead,
} from './data';
import { notificationKeys } from './keys';

const STALE_MS = 60_000;
const KEEP_MS = 5 * 60_000;
/** Polling is the only way new notifications arrive. */
const REFETCH_MS = 30_000;

/** The signed-in user's newest 100 notifications. */
export function useNotifications() {
  const { user } = useAuth();
  const userId = user?.id;
  return useQuery({
    queryKey: notificationKeys.forUser(userId),
    queryFn: ({ signal }) => fetchNotifications(userId as string, signal),
    enabled: Boolean(userId),
    staleTime: STALE_MS,
    gcTime: KEEP_MS,
    refetchInterval: REFETCH_MS,
  });
}

/** The signed-in user's newest 200 notifications about one project. */
export function useProjectNotifications(projectId: string | undefined) {
  const { user } = useAuth();
  const userId = user?.id;
  return useQuery({
    queryKey: notificationKeys.forProject(userId, projectId),
    queryFn: ({ signal }) =>
      fetchProjectNotifications(userId as string, projectId as string, signal),
    enabled: Boolean(userId && projectId),
    staleTime: STALE_MS,
    gcTime: KEEP_MS,
    refetchInterval: REFETCH_MS,
  });
}

// Both lists show the read flag (the sidebar and the project navigation count from them), so a
// mark refreshes both rather than leaving a stale count for up to half a minute.
function refreshLists(queryClient: QueryClient) {
  return Promise.all([
    queryClient.invalidateQueries({ queryKey: notificationKeys.all }),
    queryClient.invalidateQueries({ queryKey: notificationKeys.allProjects }),
  ]);
}

/** Marks one notification read; a failure is thrown to the caller. */
export function useMarkNotificationRead() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => markNotificationRead(id),
    onSuccess: () => {
      void refreshLists(queryClient);
    },
  });
}

/** Marks the given notifications read in one request with one time stamp. */
export function useMarkNotificationsRead() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (ids: readonly string[]) => markNotificationsRead(ids),
    onSuccess: () => {
      void refreshLists(queryClient);
    },
  });
}
