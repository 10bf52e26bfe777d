type Id = string | undefined;

/** The project list is per user; everything else about a project begins `[name, projectId]`. */
export const projectKeys = {
  all: ['projects'] as const,
  forUser: (userId: Id) => ['projects', userId] as const,
  /** The card subtitles' descriptors, under the list so a created or removed project refreshes them. */
  descriptors: (userId: Id) => ['projects', userId, 'descriptors'] as const,
  one: (id: Id) => ['project', id] as const,
  connection: (id: Id) => ['project-connection', id] as const,
};

/**
 * A project's table, user and bucket counts. The overview's live read (`project-proxy`
 * `project-stats`) and the dashboard card's read of the synced schema have different shapes
 * (the card has no bucket count), so they are kept under different keys; `all` reaches both.
 */
export const projectStatsKeys = {
  all: (id: Id) => ['project-stats', id] as const,
  live: (id: Id) => ['project-stats', id] as const,
  fromSchemaCache: (id: Id) => ['project-stats', id, 'schema-cache'] as const,
};

export const projectInfoKeys = {
  one: (id: Id) => ['project-info', id] as const,
};
