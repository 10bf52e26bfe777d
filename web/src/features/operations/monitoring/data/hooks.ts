import { useQuery } from '@tanstack/react-query';
import { buildActivityStream } from '../activityStream';
import { monitoringView } from '../overview';
import { fetchActivitySources } from './activity';
import { MONITORING_POLL_MS, monitoringKeys } from './keys';
import { fetchMonitoringOverview } from './overview';

export { monitoringKeys };

/**
 * The project's monitoring answer, polled. A failed poll keeps the last answer on screen
 * (the query cache keeps data on error) and polling goes on.
 */
export function useMonitoringOverview(projectId: string | undefined) {
  return useQuery({
    queryKey: monitoringKeys.overview(projectId),
    queryFn: ({ signal }) => fetchMonitoringOverview(projectId as string, signal),
    enabled: Boolean(projectId),
    refetchInterval: MONITORING_POLL_MS,
    select: monitoringView,
  });
}

/** The merged activity stream of one project, or of every visible project without one. */
export function useActivityFeed(projectId?: string) {
  return useQuery({
    queryKey: monitoringKeys.activity(projectId),
    queryFn: async ({ signal }) =>
      buildActivityStream(await fetchActivitySources(projectId, signal)),
    refetchInterval: MONITORING_POLL_MS,
  });
}
