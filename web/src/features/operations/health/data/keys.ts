type Id = string | undefined;

/** Query keys of the health reads, scoped by project so one project can be re-read alone. */
export const healthKeys = {
  snapshots: (projectId: Id) => ['health-snapshots', projectId] as const,
  /** The overview's read: the newest snapshots of each listed project. */
  overview: (projectIds: readonly string[]) => ['health-overview', ...projectIds] as const,
};
