import { useQuery } from '@tanstack/react-query';
import { backend } from '@/backend/client';
import { readSchemaCache } from '@/backend/proxies';
import { projectKeys, projectStatsKeys } from '@/features/projects/data/keys';
import { useAuth } from '@/shared/session/authContext';
import type { ProjectDescriptors } from './cardText';
import { supabaseStatsFromCache } from './stats';

/**
 * Supabase card counts from the synced schema; a failed cache read counts as no record. Kept
 * apart from the overview's live statistics, which also carry the bucket count.
 */
export function useSupabaseCardStats(projectId: string) {
  return useQuery({
    queryKey: projectStatsKeys.fromSchemaCache(projectId),
    queryFn: async ({ signal }) => {
      const record = await readSchemaCache(projectId, signal).catch(() => null);
      return supabaseStatsFromCache(record);
    },
  });
}

const DESCRIPTOR_COLUMNS = 'id,supabase_url,connection_host,firebase_project_id,mongodb_database';

/**
 * The non-secret connection descriptors of the user's projects, by project id, for the card
 * subtitles. A failure leaves the subtitles at their fallbacks.
 */
export function useProjectDescriptors() {
  const { user } = useAuth();
  return useQuery({
    queryKey: projectKeys.descriptors(user?.id),
    queryFn: async ({ signal }) => {
      const { data, error } = await backend
        .from('projects')
        .select(DESCRIPTOR_COLUMNS)
        .abortSignal(signal);
      if (error) throw error;
      const byId = new Map<string, ProjectDescriptors>();
      for (const row of (data ?? []) as Array<ProjectDescriptors & { id: string }>) {
        byId.set(row.id, row);
      }
      return byId;
    },
    enabled: Boolean(user?.id),
    staleTime: 5 * 60 * 1000,
  });
}
