import { useQuery } from '@tanstack/react-query';
import { asArray, callProjectProxy, failOnErrorText } from '@/backend/proxies';
import { syncKeys } from './keys';

/** The project's sync jobs as the backend lists them (shown whole, so kept unshaped). */
export async function fetchSyncJobs(projectId: string, signal?: AbortSignal): Promise<unknown[]> {
  const answer = await callProjectProxy<{ jobs?: unknown }>(
    { project_id: projectId, action: 'sync-jobs-list' },
    signal,
  );
  return asArray(failOnErrorText(answer)?.jobs);
}

/** The sync jobs with this project as source or target; an absent list is an empty one. */
export function useSyncJobs(projectId: string) {
  return useQuery({
    queryKey: syncKeys.jobs(projectId),
    queryFn: ({ signal }) => fetchSyncJobs(projectId, signal),
    enabled: Boolean(projectId),
  });
}
