import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { backend } from '@/backend/client';
import { useAuth } from './authContext';

export interface Profile {
  id: string;
  user_id: string;
  display_name: string | null;
  workspace_name: string | null;
  base_currency: string | null;
  onboarding_completed: boolean;
}

export type ProfileChanges = Partial<
  Pick<Profile, 'display_name' | 'workspace_name' | 'base_currency'>
>;

const PROFILE_COLUMNS = 'id,user_id,display_name,workspace_name,base_currency,onboarding_completed';
const UPDATED_COLUMNS = 'id,user_id,display_name,workspace_name,base_currency';

export const profileKeys = {
  all: ['workspace-profile'] as const,
  forUser: (userId: string | undefined) => ['workspace-profile', userId] as const,
};

export async function fetchProfile(userId: string, signal?: AbortSignal): Promise<Profile> {
  // The query cache owns the retry policy; the client's own retries would multiply it.
  let query = backend.from('profiles').select(PROFILE_COLUMNS).eq('user_id', userId).retry(false);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query.single();
  if (error) throw error;
  return data as Profile;
}

export async function updateProfile(userId: string, changes: ProfileChanges) {
  const { data, error } = await backend
    .from('profiles')
    .update(changes)
    .eq('user_id', userId)
    .select(UPDATED_COLUMNS)
    .single();
  if (error) throw error;
  return data as Omit<Profile, 'onboarding_completed'>;
}

/** The signed-in user's profile row. */
export function useWorkspaceProfile() {
  const { user } = useAuth();
  const userId = user?.id;
  return useQuery({
    queryKey: profileKeys.forUser(userId),
    queryFn: ({ signal }) => fetchProfile(userId as string, signal),
    enabled: Boolean(userId),
    staleTime: 5 * 60 * 1000,
    gcTime: 30 * 60 * 1000,
  });
}

/** Changes the signed-in user's display name, workspace name or base currency. */
export function useUpdateProfile() {
  const { user } = useAuth();
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (changes: ProfileChanges) => {
      if (!user) throw new Error('Please sign in to continue.');
      return updateProfile(user.id, changes);
    },
    onSuccess: () => queryClient.invalidateQueries({ queryKey: profileKeys.all }),
  });
}
