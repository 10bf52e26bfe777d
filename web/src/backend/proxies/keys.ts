type Id = string | undefined;
type Part = string | number | null | undefined;

/**
 * Query keys of the proxy reads. Each begins with the name of its data and the project id, so
 * invalidating `[name, projectId]` reaches every variant of that project.
 */
export const proxyKeys = {
  mongoCollections: (projectId: Id) => ['mongodb_collections', projectId] as const,
  mongoSchema: (projectId: Id, collection: Part) =>
    ['mongodb_schema', projectId, collection] as const,
  mysqlTables: (projectId: Id) => ['mysql_tables', projectId] as const,
  mysqlTableInfo: (projectId: Id, table: Part) => ['mysql_table_info', projectId, table] as const,
  firebaseCollections: (projectId: Id, databaseId: Part) =>
    ['firebase-collections', projectId, databaseId] as const,
  firebaseDocuments: (
    projectId: Id,
    collection: Part,
    pageToken: Part,
    limit: number,
    databaseId: Part,
  ) => ['firebase-documents', projectId, collection, pageToken, limit, databaseId] as const,
  firebaseSchema: (projectId: Id, collection: Part, databaseId: Part) =>
    ['firebase-schema', projectId, collection, databaseId] as const,
  firebaseAuthUsers: (projectId: Id, pageToken: Part, maxResults: number) =>
    ['firebase-auth-users', projectId, pageToken, maxResults] as const,
  firebaseAuthUserCount: (projectId: Id) => ['firebase-auth-user-count', projectId] as const,
  firebaseDatabases: (projectId: Id) => ['firebase-databases', projectId] as const,
  firebaseProjectStats: (projectId: Id) => ['firebase-project-stats', projectId] as const,
  neonSchema: (projectId: Id) => ['neon-schema', projectId] as const,
  neonTableData: (projectId: Id, table: Part, page: number, limit: number) =>
    ['neon-table-data', projectId, table, page, limit] as const,
  supabaseSchema: (projectId: Id) => ['supabase-schema', projectId] as const,
  /** The plain table list of `fetchProjectTables` (the compact table browser). */
  projectTables: (projectId: Id) => ['project-tables', projectId] as const,
};

/** The data names of the proxy reads: the first element of each key above. */
export type ProxyResource = ReturnType<(typeof proxyKeys)[keyof typeof proxyKeys]>[0];

/** The prefix `[name, projectId]` that invalidates every key of that data for the project. */
export function projectPrefix(name: ProxyResource, projectId: Id): readonly [ProxyResource, Id] {
  return [name, projectId] as const;
}
