import type { PageRequest } from './rows';

type Id = string | undefined;

export const explorerKeys = {
  columns: (projectId: Id, table: string) => ['schema-columns', projectId, table] as const,
  /** Every page of one table, whatever its search and order. */
  tablePages: (projectId: Id, table: string) => ['table-data', projectId, table] as const,
  page: (projectId: Id, r: PageRequest) =>
    [
      'table-data',
      projectId,
      r.table,
      r.page,
      r.search ?? '',
      r.searchColumn ?? null,
      r.orderBy ?? null,
      r.orderDir ?? 'desc',
    ] as const,
  users: (projectId: Id) => ['project-users-for-row-insert', projectId] as const,
  buckets: (projectId: Id) => ['buckets', projectId] as const,
  bucketFileTypes: (projectId: Id, bucket: string) =>
    ['bucket-files-types', projectId, bucket] as const,
  fileText: (projectId: Id, bucket: string, path: string) =>
    ['file-text', projectId, bucket, path] as const,
};
