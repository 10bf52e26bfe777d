type Id = string | undefined;

/**
 * The workspace list is `['notifications', user]`; a project's list is
 * `['project-notifications', user, project]`. Both sit under the user because every read
 * filters on the signed-in user.
 */
export const notificationKeys = {
  all: ['notifications'] as const,
  forUser: (userId: Id) => ['notifications', userId] as const,
  allProjects: ['project-notifications'] as const,
  forProject: (userId: Id, projectId: Id) => ['project-notifications', userId, projectId] as const,
};
