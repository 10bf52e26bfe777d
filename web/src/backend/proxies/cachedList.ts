import { useQuery } from '@tanstack/react-query';
import { cacheFirst, cachedRead } from './schemaCache';
import { LIST_STALE_MS, asArray, callProjectProxy } from './shared';

/**
 * A project's table or collection list (MySQL, MongoDB): the schema cache's `tables` — before
 * a sync only when non-empty — else the `project-proxy` action's `field`. A failing live call
 * gives an empty list. Entries are names or objects with `name`.
 */
export function fetchCachedProxyList(
  projectId: string,
  localKey: string,
  action: string,
  field: string,
  signal?: AbortSignal,
): Promise<unknown[]> {
  return cachedRead(
    [localKey, projectId],
    () =>
      cacheFirst<unknown[]>(
        projectId,
        {
          fromCache: (record, afterSync) =>
            afterSync || record.tables.length > 0 ? record.tables : null,
          live: async () => {
            try {
              const answer = await callProjectProxy<Record<string, unknown>>(
                { project_id: projectId, action },
                signal,
              );
              return asArray(answer[field]);
            } catch (error) {
              if (signal?.aborted) throw error;
              return [];
            }
          },
        },
        signal,
      ),
    [],
    signal,
  );
}

export function useCachedProxyList(
  queryKey: readonly unknown[],
  projectId: string | undefined,
  fetcher: (projectId: string, signal?: AbortSignal) => Promise<unknown[]>,
) {
  return useQuery({
    queryKey,
    queryFn: ({ signal }) => fetcher(projectId as string, signal),
    enabled: Boolean(projectId),
    staleTime: LIST_STALE_MS,
    refetchOnWindowFocus: false,
  });
}
