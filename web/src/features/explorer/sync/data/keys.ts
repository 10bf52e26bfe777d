type Id = string | undefined;

/** Query keys of the Data Sync page, each scoped by the project id. */
export const syncKeys = {
  jobs: (projectId: Id) => ['sync-jobs-list', projectId] as const,
};
