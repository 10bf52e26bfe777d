import { useQuery } from '@tanstack/react-query';
import { useAuth } from '@/shared/session';
import { backend } from '@/backend/client';
import { accountKeys } from './keys';

export interface UserResource {
  id: string;
  resource_type: string;
  resource_url: string;
  created_at: string;
}

/**
 * The documents recorded at onboarding, newest first. A failed read is logged and shows as
 * an empty list: the page has nothing else to offer in its place.
 */
export async function fetchUserResources(signal?: AbortSignal): Promise<UserResource[]> {
  let query = backend
    .from('user_resources')
    .select('id,resource_type,resource_url,created_at')
    .order('created_at', { ascending: false });
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query;
  if (error) {
    console.error('Error fetching resources:', error);
    return [];
  }
  return (data ?? []) as UserResource[];
}

export function useUserResources() {
  const { user } = useAuth();
  return useQuery({
    queryKey: accountKeys.userResources(user?.id),
    queryFn: ({ signal }) => fetchUserResources(signal),
    enabled: Boolean(user),
  });
}
