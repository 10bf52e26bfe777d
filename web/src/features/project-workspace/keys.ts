import { kindFlags } from './navigation';

type Id = string | undefined;

/** Reads of the project frame: its navigation and the overview cards. */
export const workspaceKeys = {
  /** The sidebar's table list; the kind flags pick which live read backs it. */
  tablesList: (projectId: Id, kind: string | null | undefined) => {
    const flags = kindFlags(kind);
    return [
      'project-tables-list',
      projectId,
      flags.isNeonOrPostgres,
      flags.isFirebase,
      false,
    ] as const;
  },
  /** Every variant of the sidebar's table list for the project. */
  tablesListPrefix: (projectId: Id) => ['project-tables-list', projectId] as const,
  lastSynced: (projectId: Id) => ['last-synced', projectId] as const,
  connectionInsights: (projectId: Id) => ['connection-insights', projectId] as const,
  cacheStatus: (projectId: Id) => ['cache-status', projectId] as const,
  schemaHealth: (projectId: Id) => ['schema-health', projectId] as const,
  recentQueries: (projectId: Id) => ['recent-queries', projectId] as const,
  topTables: (projectId: Id) => ['top-tables', projectId] as const,
  /** The last real connection attempt (see connection/). */
  connectionStatus: (projectId: Id) => ['project-connection-status', projectId] as const,
};

/** The overview cards that read the schema cache or its sync jobs. */
export function syncStatusKeys(projectId: Id) {
  return [
    workspaceKeys.lastSynced(projectId),
    workspaceKeys.cacheStatus(projectId),
    workspaceKeys.schemaHealth(projectId),
    workspaceKeys.connectionInsights(projectId),
    workspaceKeys.topTables(projectId),
  ];
}
