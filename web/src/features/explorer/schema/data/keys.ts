type Id = string | undefined;

/** Query keys of the Schema Visualizer, each scoped by a project id. */
export const schemaKeys = {
  graph: (projectId: Id) => ['schema-graph', projectId] as const,
  preview: (projectId: Id, table: string) => ['schema-preview', projectId, table] as const,
  compareGraph: (otherProjectId: Id) => ['schema-graph-compare', otherProjectId] as const,
  /** Every generated script between this project and another, whatever the direction. */
  diffDdlAll: (projectId: Id, otherProjectId: Id) =>
    ['schema-diff-ddl', projectId, otherProjectId] as const,
  diffDdl: (projectId: Id, otherProjectId: Id, target: DdlTarget) =>
    ['schema-diff-ddl', projectId, otherProjectId, target] as const,
};

/** Which side the generated statements change. */
export type DdlTarget = 'compare' | 'current';
