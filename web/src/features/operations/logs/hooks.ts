import { useQuery } from '@tanstack/react-query';
import { fetchProjectLogs, fetchWorkspaceLogs } from './data';
import { logKeys } from './keys';

const REFETCH_MS = 10_000;

/** The newest 500 entries of all visible projects, or of one (`projectFilter` = its id). */
export function useWorkspaceLogs(projectFilter: string) {
  return useQuery({
    queryKey: logKeys.workspace(projectFilter),
    queryFn: ({ signal }) => fetchWorkspaceLogs(projectFilter, signal),
    refetchInterval: REFETCH_MS,
  });
}

export function useProjectLogs(projectId: string | undefined) {
  return useQuery({
    queryKey: logKeys.project(projectId),
    queryFn: ({ signal }) => fetchProjectLogs(projectId as string, signal),
    enabled: Boolean(projectId),
    refetchInterval: REFETCH_MS,
  });
}
