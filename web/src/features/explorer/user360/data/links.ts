import { useQuery } from '@tanstack/react-query';
import { asArray, isObject } from '@/backend/proxies';
import { callUser360, retryUser360Read, USER360_KEEP_MS, USER360_STALE_MS } from './call';
import { user360Keys } from './keys';
import type { Links, Relationship, Resource } from './types';

/** The explicit links of the manual mode: related tables and file tables. */
export async function fetchLinks(projectId: string, signal?: AbortSignal): Promise<Links> {
  const answer = await callUser360<Record<string, unknown>>(
    projectId,
    'user360-list-relationships',
    undefined,
    signal,
  );
  return {
    relationships: asArray(answer?.relationships).filter(isObject) as unknown as Relationship[],
    resources: asArray(answer?.resources).filter(isObject) as unknown as Resource[],
  };
}

export function useUser360Relationships(projectId: string, enabled = true) {
  return useQuery({
    queryKey: user360Keys.links(projectId),
    queryFn: ({ signal }) => fetchLinks(projectId, signal),
    enabled: Boolean(projectId) && enabled,
    staleTime: USER360_STALE_MS,
    gcTime: USER360_KEEP_MS,
    retry: retryUser360Read,
  });
}
