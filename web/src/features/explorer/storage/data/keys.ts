type Id = string | undefined;

/** Query keys of the Storage page, each scoped by the project id. */
export const storageKeys = {
  buckets: (projectId: Id) => ['project-buckets', projectId] as const,
  /** Every folder listing of the project (what a refresh of the browser invalidates). */
  allFiles: (projectId: Id) => ['project-bucket-files', projectId] as const,
  files: (projectId: Id, bucket: string, folder: string) =>
    ['project-bucket-files', projectId, bucket, folder] as const,
};
