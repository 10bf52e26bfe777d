import { useQuery } from '@tanstack/react-query';
import { isObject } from '@/backend/proxies';
import { callUser360, retryUser360Read, USER360_KEEP_MS, USER360_STALE_MS } from './call';
import { user360Keys } from './keys';
import type { Entity } from './types';

/** The saved user table, or null while User 360 is not set up. */
export async function fetchEntity(projectId: string, signal?: AbortSignal): Promise<Entity | null> {
  const answer = await callUser360<{ entity?: unknown }>(
    projectId,
    'user360-entity',
    undefined,
    signal,
  );
  const entity = isObject(answer) ? answer.entity : null;
  return isObject(entity) && typeof entity.table_name === 'string'
    ? (entity as unknown as Entity)
    : null;
}

export function useUser360Entity(projectId: string) {
  return useQuery({
    queryKey: user360Keys.entity(projectId),
    queryFn: ({ signal }) => fetchEntity(projectId, signal),
    enabled: Boolean(projectId),
    staleTime: USER360_STALE_MS,
    gcTime: USER360_KEEP_MS,
    retry: retryUser360Read,
  });
}
