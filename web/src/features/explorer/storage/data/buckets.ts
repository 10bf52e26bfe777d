import { useQuery } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies';
import { bucketsOf, type Bucket } from '../storageRules';
import { storageKeys } from './keys';

export async function fetchBuckets(projectId: string, signal?: AbortSignal): Promise<Bucket[]> {
  const answer = await callProjectProxy({ project_id: projectId, action: 'list-buckets' }, signal);
  return bucketsOf(failOnErrorText(answer));
}

/** The project's storage buckets; only a project with a stored Supabase URL has any. */
export function useProjectBuckets(projectId: string, enabled: boolean) {
  return useQuery({
    queryKey: storageKeys.buckets(projectId),
    queryFn: ({ signal }) => fetchBuckets(projectId, signal),
    enabled: Boolean(projectId) && enabled,
  });
}
