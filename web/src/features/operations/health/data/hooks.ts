import { useQuery } from '@tanstack/react-query';
import { healthKeys } from './keys';
import { DETAIL_SNAPSHOT_LIMIT, fetchOverviewSnapshots, fetchProjectSnapshots } from './snapshots';

export { healthKeys };

/** The detail page's snapshots (newest 50, oldest first). */
export function useProjectSnapshots(projectId: string | undefined) {
  return useQuery({
    queryKey: healthKeys.snapshots(projectId),
    queryFn: ({ signal }) =>
      fetchProjectSnapshots(projectId as string, DETAIL_SNAPSHOT_LIMIT, signal),
    enabled: Boolean(projectId),
  });
}

/** The overview's snapshots, read once per visit: not kept after the page closes, not polled. */
export function useOverviewSnapshots(projectIds: readonly string[] | undefined) {
  return useQuery({
    queryKey: healthKeys.overview(projectIds ?? []),
    queryFn: ({ signal }) => fetchOverviewSnapshots(projectIds ?? [], signal),
    enabled: projectIds !== undefined,
    gcTime: 0,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
  });
}
