import { useQuery } from '@tanstack/react-query';
import { isObject } from '@/backend/proxies';
import { callUser360, retryUser360Read, USER360_KEEP_MS, USER360_STALE_MS } from './call';
import { user360Keys } from './keys';
import type { Profile, Row } from './types';

/** One user's row, the rows linked to them per table, and their counts. */
export async function fetchProfile(
  projectId: string,
  userPk: string,
  signal?: AbortSignal,
): Promise<Profile> {
  const answer = await callUser360<Record<string, unknown>>(
    projectId,
    'user360-profile',
    { user_pk: userPk },
    signal,
  );
  if (!isObject(answer) || !isObject(answer.user)) throw new Error('User not found');
  const relationships: Record<string, Row[]> = {};
  if (isObject(answer.relationships)) {
    for (const [name, rows] of Object.entries(answer.relationships)) {
      relationships[name] = Array.isArray(rows) ? rows.filter(isObject) : [];
    }
  }
  return {
    user: answer.user,
    relationships,
    stats: isObject(answer.stats) ? (answer.stats as unknown as Profile['stats']) : undefined,
    entity: isObject(answer.entity) ? (answer.entity as unknown as Profile['entity']) : null,
  };
}

export function useUser360Profile(projectId: string, userPk: string) {
  return useQuery({
    queryKey: user360Keys.profile(projectId, userPk),
    queryFn: ({ signal }) => fetchProfile(projectId, userPk, signal),
    enabled: Boolean(projectId && userPk),
    staleTime: USER360_STALE_MS,
    gcTime: USER360_KEEP_MS,
    retry: retryUser360Read,
  });
}
