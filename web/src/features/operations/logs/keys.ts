type Id = string | undefined;

export const logKeys = {
  /** The workspace Logs Center; `filter` is `all` or a project id. */
  workspace: (filter: string) => ['global-logs', filter] as const,
  project: (projectId: Id) => ['logs-center', projectId] as const,
};
