import { useQuery } from '@tanstack/react-query';
import { backend } from '@/backend/client';
import { fetchProjectTables } from '@/backend/proxies';
import { projectKeys } from '@/features/projects/data/keys';
import type { Project } from '@/features/projects/hooks';
import { workspaceKeys } from './keys';
import { kindFlags } from './navigation';

/**
 * What the backend tells about a project's stored connection without revealing a secret:
 * plain descriptors, and for every secret only whether it is stored.
 */
export interface ProjectConnection {
  supabase_url: string | null;
  neon_project_id: string | null;
  firebase_project_id: string | null;
  firebase_database_id: string | null;
  mongodb_database: string | null;
  mysql_host: string | null;
  mysql_port: number | null;
  mysql_user: string | null;
  mysql_database: string | null;
  has_anon_key: boolean;
  has_service_role_key: boolean;
  has_management_api_key: boolean;
  has_connection_string: boolean;
  has_firebase_service_account: boolean;
  has_service_account: boolean;
  has_mongodb_uri: boolean;
  has_mysql_password: boolean;
  has_neon_api_key: boolean;
  has_mongodb_api_key: boolean;
}

const CONNECTION_COLUMNS =
  'supabase_url,neon_project_id,firebase_project_id,firebase_database_id,mongodb_database,' +
  'mysql_host,mysql_port,mysql_user,mysql_database,has_anon_key,has_service_role_key,' +
  'has_management_api_key,has_connection_string,has_firebase_service_account,' +
  'has_service_account,has_mongodb_uri,has_mysql_password,has_neon_api_key,has_mongodb_api_key';

export function useProjectConnection(projectId: string | undefined) {
  return useQuery({
    queryKey: projectKeys.connection(projectId),
    queryFn: async ({ signal }) => {
      const { data, error } = await backend
        .from('projects')
        .select(CONNECTION_COLUMNS)
        .eq('id', projectId as string)
        .abortSignal(signal)
        .maybeSingle();
      if (error) throw error;
      return (data ?? null) as ProjectConnection | null;
    },
    enabled: Boolean(projectId),
  });
}

export function hasServiceAccount(c: ProjectConnection | null | undefined): boolean {
  return Boolean(c?.has_firebase_service_account || c?.has_service_account);
}

/** The sidebar's table list of a project. */
export function useProjectTablesList(project: Project | undefined) {
  const kind = project?.db_provider ?? null;
  const flags = kindFlags(kind);
  return useQuery({
    queryKey: workspaceKeys.tablesList(project?.id, kind),
    queryFn: ({ signal }) =>
      fetchProjectTables(
        project!.id,
        flags.isNeonOrPostgres || flags.isFirebase,
        flags.isFirebase,
        flags.isMongo,
        project,
        signal,
      ),
    enabled: Boolean(project?.id),
    staleTime: 60_000,
  });
}
