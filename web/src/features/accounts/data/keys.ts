type Id = string | undefined;

/** Account reads are per user: `[name, userId, …]`. */
export const accountKeys = {
  userResources: (userId: Id) => ['user-resources', userId] as const,
  /** Every page of the deleted-records archive, whoever reads it. */
  deletedRecords: ['deleted-records'] as const,
};
