type Id = string | undefined;

/** Query keys of the keep-alive reads, scoped by project. */
export const keepAliveKeys = {
  status: (projectId: Id) => ['keep-alive-status', projectId] as const,
  history: (projectId: Id) => ['keep-alive-history', projectId] as const,
  adminStats: () => ['keep-alive-admin-stats'] as const,
};

/** The status is read again after two minutes at the earliest. */
export const KEEP_ALIVE_STATUS_STALE_MS = 120_000;
