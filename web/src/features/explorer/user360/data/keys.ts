type Id = string | undefined;

/** The list shows 50 users a page; the size is part of the key. */
export const USERS_PER_PAGE = 50;

export const user360Keys = {
  entity: (projectId: Id) => ['user-entity', projectId] as const,
  links: (projectId: Id) => ['user-relationships', projectId] as const,
  /** Every page and search of one project's user list. */
  allUsers: (projectId: Id) => ['user360-users', projectId] as const,
  users: (projectId: Id, page: number, search: string) =>
    ['user360-users', projectId, page, USERS_PER_PAGE, search] as const,
  /** Every profile of one project. */
  allProfiles: (projectId: Id) => ['user360-profile', projectId] as const,
  profile: (projectId: Id, userPk: string) => ['user360-profile', projectId, userPk] as const,
};
