import { Activity, Database, Eye, FolderOpen, HardDrive, Layers, Table, Users } from 'lucide-react';
import {
  isObject,
  projectPrefix,
  useFirebaseProjectStats,
  useMongoCollections,
  useMysqlTables,
  useNeonSchema,
  useSupabaseSchema,
} from '@/backend/proxies';
import { themeColor } from '@/shared/layout/theme';
import { projectInfoKeys, projectStatsKeys } from '@/features/projects/data/keys';
import type { Project } from '@/features/projects/hooks';
import { useConnectionStatus } from '../connection/hooks';
import { connectionState, statusWord, type ConnectionState } from '../connection/status';
import { hasServiceAccount, useProjectConnection } from '../data';
import { DashboardFrame, type Tile } from './DashboardFrame';
import { useProjectInfo, useProjectStats } from './data';

interface KindProps {
  project: Project;
}

const ICON_TONES = {
  emerald: 'bg-emerald-500/15 text-emerald-600',
  blue: 'bg-blue-500/15 text-blue-600',
  violet: 'bg-violet-500/15 text-violet-600',
  orange: 'bg-orange-500/15 text-orange-600',
  green: 'bg-green-500/15 text-green-600',
  amber: 'bg-amber-500/15 text-amber-600',
  red: 'bg-red-500/15 text-red-600',
};

type Tone = keyof typeof ICON_TONES;

// Whole class names, so the style sheet build finds them.
const VALUE_TONES: Record<Tone, string> = {
  emerald: 'text-emerald-600',
  blue: 'text-blue-600',
  violet: 'text-violet-600',
  orange: 'text-orange-600',
  green: 'text-green-600',
  amber: 'text-amber-600',
  red: 'text-red-600',
};

/**
 * The tile telling whether the project's database answers: the kind's word only after a real
 * attempt succeeded, "Unreachable" after one failed, "Not checked" before any.
 */
function statusTile(
  label: string,
  loading: boolean,
  linked: boolean,
  state: ConnectionState,
  onlineWord: string,
  tones: readonly [Tone, Tone],
): Tile {
  const { word, tone } = statusWord(linked, state, onlineWord);
  const colour: Tone | null =
    tone === 'ok' ? tones[0] : tone === 'off' ? tones[1] : tone === 'failed' ? 'red' : null;
  return {
    label,
    value: loading ? undefined : word,
    icon: Activity,
    tone: colour ? ICON_TONES[colour] : 'bg-muted text-muted-foreground',
    valueTone: colour ? VALUE_TONES[colour] : 'text-muted-foreground',
  };
}

/** The header dot: the kind's colour only while the database answers. */
function dotClass(linked: boolean, state: ConnectionState, onlineClass: string): string {
  if (!linked || state === 'unreachable') return 'bg-red-500';
  return state === 'online' ? onlineClass : 'bg-muted-foreground/40';
}

/** The project's stored details and its last connection attempt, read together. */
function useLinkState(projectId: string) {
  const connection = useProjectConnection(projectId);
  const status = useConnectionStatus(projectId);
  return {
    connection,
    state: connectionState(status.data),
    loading: connection.isLoading || status.isLoading,
  };
}

/** The cached value when above zero, else the live one, else zero. */
export function preferCached(cached: number | undefined, live: number | undefined): number {
  if (typeof cached === 'number' && cached > 0) return cached;
  return typeof live === 'number' ? live : 0;
}

export function SupabaseDashboard({ project }: KindProps) {
  const id = project.id;
  const schema = useSupabaseSchema(id);
  const stats = useProjectStats(id);
  const info = useProjectInfo(id);
  const loading = stats.isLoading || info.isLoading;
  const status = info.data?.status;
  const tile = (cached: number | undefined, live: number | undefined) =>
    loading ? undefined : preferCached(cached, live);
  const tiles: Tile[] = [
    {
      label: 'Tables',
      value: tile(schema.data?.table_count, stats.data?.table_count),
      icon: Table,
      tone: ICON_TONES.emerald,
    },
    {
      label: 'Storage Buckets',
      value: tile(schema.data?.bucket_count, stats.data?.bucket_count),
      icon: HardDrive,
      tone: ICON_TONES.blue,
    },
    {
      label: 'Users',
      value: tile(schema.data?.user_count, stats.data?.user_count),
      icon: Users,
      tone: ICON_TONES.violet,
    },
  ];
  return (
    <DashboardFrame
      projectId={id}
      provider="supabase"
      title="Supabase Dashboard"
      dot={{
        className:
          status === 'active'
            ? 'bg-emerald-500'
            : status === 'paused'
              ? 'bg-amber-500'
              : 'bg-red-500',
      }}
      statusLine={
        info.data?.project_ref ? `Ref: ${info.data.project_ref}` : 'Connecting to instance...'
      }
      syncKeys={[projectStatsKeys.all(id), projectInfoKeys.one(id)]}
      tiles={tiles}
      viewAllPath="/tables"
    />
  );
}

export function FirebaseDashboard({ project }: KindProps) {
  const id = project.id;
  const stats = useFirebaseProjectStats(id);
  const { connection, state, loading } = useLinkState(id);
  const online = hasServiceAccount(connection.data);
  const firebaseProjectId =
    stats.data?.firebase_project_id || connection.data?.firebase_project_id || '';
  return (
    <DashboardFrame
      projectId={id}
      provider="firebase"
      title="Firebase Firestore"
      dot={{ className: dotClass(online, state, 'bg-orange-500') }}
      statusLine={firebaseProjectId ? `Project: ${firebaseProjectId}` : '—'}
      syncKeys={[
        projectPrefix('firebase-collections', id),
        projectPrefix('firebase-schema', id),
        projectPrefix('firebase-databases', id),
        projectPrefix('firebase-project-stats', id),
      ]}
      tiles={[
        {
          label: 'Collections',
          value: stats.data?.collection_count,
          icon: FolderOpen,
          tone: ICON_TONES.orange,
        },
        {
          label: 'Auth Users',
          value: stats.data?.auth_user_count,
          icon: Users,
          tone: ICON_TONES.amber,
        },
        statusTile('Status', loading, online, state, 'Online', ['orange', 'red']),
      ]}
      viewAllPath="/tables"
    />
  );
}

export function MongoDashboard({ project }: KindProps) {
  const id = project.id;
  const collections = useMongoCollections(id);
  const { connection, state, loading } = useLinkState(id);
  const linked = Boolean(connection.data?.has_mongodb_uri);
  const database = connection.data?.mongodb_database || '';
  return (
    <DashboardFrame
      projectId={id}
      provider="mongodb"
      title="MongoDB Dashboard"
      dot={{ className: dotClass(linked, state, 'bg-green-500') }}
      statusLine={database || 'No Database Linked'}
      syncKeys={[projectPrefix('mongodb_collections', id), projectPrefix('mongodb_schema', id)]}
      tiles={[
        {
          label: 'Collections',
          value: collections.data?.length,
          icon: FolderOpen,
          tone: ICON_TONES.green,
        },
        {
          label: 'Databases',
          value: connection.isLoading ? undefined : database ? '1' : '0',
          icon: Database,
          tone: ICON_TONES.blue,
        },
        statusTile('Status', loading, linked, state, 'Healthy', ['green', 'amber']),
      ]}
      isMongo
      viewAllPath="/mongodb"
    />
  );
}

/** Tables and views of a MySQL list; a plain name counts as a table. */
export function mysqlCounts(entries: readonly unknown[]): { tables: number; views: number } {
  const views = entries.filter((e) => isObject(e) && e.type === 'VIEW').length;
  return { tables: entries.length - views, views };
}

export function MysqlDashboard({ project }: KindProps) {
  const id = project.id;
  const list = useMysqlTables(id);
  const { connection, state, loading } = useLinkState(id);
  const linked = Boolean(connection.data?.mysql_host && connection.data?.mysql_database);
  const counts = list.data ? mysqlCounts(list.data) : undefined;
  return (
    <DashboardFrame
      projectId={id}
      provider="mysql"
      title="MySQL Dashboard"
      dot={{ className: dotClass(linked, state, 'bg-blue-500') }}
      statusLine={connection.data?.mysql_database || 'No Database Linked'}
      syncKeys={[projectPrefix('mysql_tables', id), projectPrefix('mysql_table_info', id)]}
      tiles={[
        { label: 'Tables', value: counts?.tables, icon: Table, tone: ICON_TONES.blue },
        { label: 'Views', value: counts?.views, icon: Eye, tone: ICON_TONES.violet },
        statusTile('Health', loading, linked, state, 'Online', ['blue', 'amber']),
      ]}
      viewAllPath="/mysql"
    />
  );
}

export function NeonDashboard({ project }: KindProps) {
  const id = project.id;
  const schema = useNeonSchema(id);
  const { connection, state, loading } = useLinkState(id);
  const linked = Boolean(connection.data?.has_connection_string);
  const neonProjectId = connection.data?.neon_project_id;
  return (
    <DashboardFrame
      projectId={id}
      provider={project.db_provider ?? 'neon'}
      title="Neon Postgres"
      dot={
        linked && state === 'online'
          ? { color: themeColor(project.theme_color) }
          : { className: dotClass(linked, state, '') }
      }
      statusLine={neonProjectId ? `Project: ${neonProjectId}` : 'Serverless Region'}
      syncKeys={[projectPrefix('neon-schema', id)]}
      tiles={[
        { label: 'Tables', value: schema.data?.table_count, icon: Table, tone: ICON_TONES.emerald },
        { label: 'Views', value: schema.data?.view_count, icon: Layers, tone: ICON_TONES.blue },
        statusTile('Status', loading, linked, state, 'Online', ['emerald', 'amber']),
      ]}
      viewAllPath="/tables"
    />
  );
}
