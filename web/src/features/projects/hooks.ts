import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { backend } from '@/backend/client';
import { callService } from '@/backend/callService';
import { useAuth } from '@/shared/session/authContext';
import { projectKeys } from './data/keys';
import type { ProviderKindName } from './providerKinds';
import { dbTypeFor, pickThemeColor } from './rules';

export interface Project {
  id: string;
  user_id: string;
  name: string;
  db_provider: string | null;
  db_type: string;
  workspace_id: string | null;
  theme_color: string | null;
  created_at: string;
  updated_at: string;
}

export const PROJECT_COLUMNS =
  'id,user_id,name,db_provider,db_type,workspace_id,theme_color,created_at,updated_at';

const STALE_MS = 5 * 60 * 1000;
const KEEP_MS = 30 * 60 * 1000;

export { projectKeys };

/** Every project of the signed-in user, newest first. */
export function useProjects() {
  const { user } = useAuth();
  const userId = user?.id;
  return useQuery({
    queryKey: projectKeys.forUser(userId),
    queryFn: async ({ signal }) => {
      const { data, error } = await backend
        .from('projects')
        .select(PROJECT_COLUMNS)
        .order('created_at', { ascending: false })
        .abortSignal(signal);
      if (error) throw error;
      return (data ?? []) as Project[];
    },
    enabled: Boolean(userId),
    staleTime: STALE_MS,
    gcTime: KEEP_MS,
  });
}

/** One project; no row is an error. */
export function useProject(projectId: string | undefined) {
  return useQuery({
    queryKey: projectKeys.one(projectId),
    queryFn: async ({ signal }) => {
      const { data, error } = await backend
        .from('projects')
        .select(PROJECT_COLUMNS)
        .eq('id', projectId as string)
        .abortSignal(signal)
        .single();
      if (error) throw error;
      return data as Project;
    },
    enabled: Boolean(projectId),
    staleTime: STALE_MS,
    gcTime: KEEP_MS,
  });
}

/** The wizard's values; only the fields it set are sent as credentials. */
export interface CreateProjectValues {
  name: string;
  db_provider?: ProviderKindName;
  db_type?: string;
  workspace_id?: string | null;
  supabase_url?: string;
  anon_key?: string;
  service_role_key?: string;
  management_api_key?: string;
  neon_api_key?: string;
  neon_project_id?: string;
  neon_branch_id?: string;
  connection_string?: string;
  firebase_service_account?: Record<string, unknown>;
  firebase_project_id?: string;
  firebase_database_id?: string;
  mongodb_uri?: string;
  mongodb_database?: string;
  mongodb_api_key?: string;
  mysql_host?: string;
  mysql_port?: number;
  mysql_user?: string;
  mysql_password?: string;
  mysql_database?: string;
}

const CREDENTIAL_FIELDS = [
  'supabase_url',
  'anon_key',
  'service_role_key',
  'management_api_key',
  'neon_api_key',
  'neon_project_id',
  'neon_branch_id',
  'connection_string',
  'firebase_service_account',
  'firebase_project_id',
  'firebase_database_id',
  'mongodb_uri',
  'mongodb_database',
  'mongodb_api_key',
  'mysql_host',
  'mysql_port',
  'mysql_user',
  'mysql_password',
  'mysql_database',
] as const;

/** The `project-secure` body for these values and the colour already chosen. */
export function createProjectBody(values: CreateProjectValues, themeColor: string) {
  const provider = values.db_provider || 'supabase';
  const credentials: Record<string, unknown> = {};
  for (const field of CREDENTIAL_FIELDS) {
    if (values[field] !== undefined) credentials[field] = values[field];
  }
  return {
    action: 'create-project',
    payload: {
      name: values.name,
      db_provider: provider,
      db_type: values.db_type || dbTypeFor(provider),
      workspace_id: values.workspace_id ?? null,
      theme_color: themeColor,
      credentials,
    },
  };
}

/** Creates a project through the backend, which keeps the credentials. */
export function useCreateProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (values: CreateProjectValues) => {
      const { data, error } = await backend.from('projects').select('theme_color');
      if (error) throw error;
      const colour = pickThemeColor(
        (data ?? []).map((r) => (r as { theme_color: string | null }).theme_color),
      );
      const answer = await callService<{ project: Project | Project[] }>(
        'project-secure',
        createProjectBody(values, colour),
      );
      return answer.project;
    },
    onSuccess: () => queryClient.invalidateQueries({ queryKey: projectKeys.all }),
  });
}

export function useUpdateProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({
      id,
      ...changes
    }: { id: string } & Partial<Pick<Project, 'name' | 'theme_color' | 'workspace_id'>>) => {
      const { data, error } = await backend
        .from('projects')
        .update(changes)
        .eq('id', id)
        .select(PROJECT_COLUMNS)
        .single();
      if (error) throw error;
      return data as Project;
    },
    // The list and the project's own record both show the changed fields.
    onSuccess: (_project, { id }) =>
      Promise.all([
        queryClient.invalidateQueries({ queryKey: projectKeys.all }),
        queryClient.invalidateQueries({ queryKey: projectKeys.one(id) }),
      ]),
  });
}

export function useDeleteProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (id: string) => {
      const { error } = await backend.from('projects').delete().eq('id', id);
      if (error) throw error;
    },
    onSuccess: () => queryClient.invalidateQueries({ queryKey: projectKeys.all }),
  });
}
