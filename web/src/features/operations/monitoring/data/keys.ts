type Id = string | undefined;

/** Query keys of the monitoring reads, scoped by project so one project can be re-read alone. */
export const monitoringKeys = {
  overview: (projectId: Id) => ['monitoring-overview', projectId] as const,
  /** Without a project: every project the caller may see. */
  activity: (projectId: Id) => ['dashboard-activity', projectId] as const,
};

/** Both monitoring reads poll at this interval while a page that shows them is open. */
export const MONITORING_POLL_MS = 15_000;
