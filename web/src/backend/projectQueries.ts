import type { QueryClient, QueryKey } from '@tanstack/react-query';

/**
 * Every query key about one project is `[resource, projectId, …]`, so a project's whole cache
 * can be found by the second element without knowing the resource names.
 */
export function isProjectKey(queryKey: QueryKey, projectId: string): boolean {
  return queryKey[1] === projectId;
}

/** Marks every read of the project stale and re-reads the ones on screen; other projects keep theirs. */
export function invalidateProject(queryClient: QueryClient, projectId: string): Promise<void> {
  return queryClient.invalidateQueries({
    predicate: (query) => isProjectKey(query.queryKey, projectId),
  });
}
