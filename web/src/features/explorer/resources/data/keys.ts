type Id = string | undefined;

/** Reads of the Create Resources page, scoped by project. */
export const resourceKeys = {
  edgeFunctions: (projectId: Id) => ['edge-functions', projectId] as const,
};
