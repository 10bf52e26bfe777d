import { QueryClient } from '@tanstack/react-query';
import { proxyKeys } from '@/backend/proxies';
import { explorerKeys } from '@/features/explorer/data/keys';
import { projectInfoKeys, projectKeys, projectStatsKeys } from '@/features/projects/data/keys';
import { accountKeys } from '@/features/accounts/data/keys';
import { workspaceKeys } from '@/features/project-workspace/keys';
import { invalidateProject } from './projectQueries';

// Reads a schema refresh must reach, and reads of the project that are not about its schema.
const projectReads = (id: string) => [
  workspaceKeys.tablesList(id, 'neon'),
  proxyKeys.neonSchema(id),
  proxyKeys.firebaseCollections(id, null),
  proxyKeys.mysqlTables(id),
  workspaceKeys.cacheStatus(id),
  workspaceKeys.topTables(id),
  projectStatsKeys.live(id),
  projectStatsKeys.fromSchemaCache(id),
  projectInfoKeys.one(id),
  workspaceKeys.recentQueries(id),
  projectKeys.one(id),
  explorerKeys.page(id, { table: 'orders', page: 2, search: 'x' }),
];

describe('invalidateProject', () => {
  it("marks every read of the project stale and leaves other projects' and the user's reads alone", async () => {
    const client = new QueryClient();
    const untouched = [
      ...projectReads('p2'),
      projectKeys.forUser('u1'),
      projectKeys.descriptors('u1'),
      [...accountKeys.deletedRecords, 'u1', '', null, null, '', false, 0, 25],
      accountKeys.userResources('u1'),
    ];
    for (const key of [...projectReads('p1'), ...untouched]) client.setQueryData(key, 1);

    await invalidateProject(client, 'p1');

    const invalidated = (key: readonly unknown[]) => client.getQueryState(key)?.isInvalidated;
    for (const key of projectReads('p1')) expect(invalidated(key), JSON.stringify(key)).toBe(true);
    for (const key of untouched) expect(invalidated(key), JSON.stringify(key)).toBe(false);
  });
});
