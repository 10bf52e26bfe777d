type Id = string | undefined;

/** Query keys of the Users page, scoped by the project id. */
export const usersKeys = {
  projectUsers: (projectId: Id) => ['project-users', projectId] as const,
};
