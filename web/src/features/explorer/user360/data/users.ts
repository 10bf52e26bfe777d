import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { asArray, asNumber, isObject } from '@/backend/proxies';
import { callUser360, retryUser360Read, USER360_KEEP_MS, USER360_STALE_MS } from './call';
import { user360Keys, USERS_PER_PAGE } from './keys';
import type { ListedUser, UsersPage } from './types';

export async function fetchUsers(
  projectId: string,
  page: number,
  search: string,
  signal?: AbortSignal,
): Promise<UsersPage> {
  const answer = await callUser360<Record<string, unknown>>(
    projectId,
    'user360-list-users',
    { page, limit: USERS_PER_PAGE, search },
    signal,
  );
  return {
    users: asArray(answer?.users).filter(isObject) as unknown as ListedUser[],
    count: asNumber(answer?.count) ?? 0,
  };
}

/** One page of users; `page` counts from 0. The shown page stays while the next one loads. */
export function useUser360Users(projectId: string, page: number, search: string, enabled = true) {
  return useQuery({
    queryKey: user360Keys.users(projectId, page, search),
    queryFn: ({ signal }) => fetchUsers(projectId, page, search, signal),
    enabled: Boolean(projectId) && enabled,
    staleTime: USER360_STALE_MS,
    gcTime: USER360_KEEP_MS,
    retry: retryUser360Read,
    placeholderData: keepPreviousData,
  });
}
