import { useMutation, useQuery } from '@tanstack/react-query';
import { callService } from '@/backend/callService';
import { proxyKeys } from './keys';
import { forgetProjectTables } from './projectTables';
import { fetchCachedProxyList, useCachedProxyList } from './cachedList';
import {
  DETAIL_KEEP_MS,
  DETAIL_STALE_MS,
  callProjectProxy,
  failOnErrorText,
  type ConnectionTestAnswer,
  type DatabaseListAnswer,
  type Json,
} from './shared';

/** The collections of the project, cache-first (names or objects with `name`). */
export function fetchMongoCollections(projectId: string, signal?: AbortSignal): Promise<unknown[]> {
  return fetchCachedProxyList(
    projectId,
    'mongodb_collections',
    'mongodb-get-collections',
    'collections',
    signal,
  );
}

export function useMongoCollections(projectId: string | undefined) {
  return useCachedProxyList(
    proxyKeys.mongoCollections(projectId),
    projectId,
    fetchMongoCollections,
  );
}

/** Inferred fields of one collection (answer of `mongodb-infer-schema`). */
export function useMongoSchema(projectId: string | undefined, collection: string | undefined) {
  return useQuery({
    queryKey: proxyKeys.mongoSchema(projectId, collection),
    queryFn: async ({ signal }) =>
      failOnErrorText(
        await callProjectProxy<Json>(
          {
            project_id: projectId as string,
            action: 'mongodb-infer-schema',
            payload: { collection },
          },
          signal,
        ),
      ),
    enabled: Boolean(projectId && collection),
    staleTime: DETAIL_STALE_MS,
    gcTime: DETAIL_KEEP_MS,
  });
}

export function useMongoTestConnection() {
  return useMutation({
    mutationFn: ({ uri, database }: { uri: string; database: string }) =>
      callService<ConnectionTestAnswer>('mongodb-proxy', {
        action: 'test_connection',
        uri,
        database,
      }),
  });
}

export function useMongoListDatabases() {
  return useMutation({
    mutationFn: ({ uri }: { uri: string }) =>
      callService<DatabaseListAnswer>('mongodb-proxy', {
        action: 'get_databases',
        uri,
        database: 'admin',
      }),
  });
}

/** A collection change; the remembered table list is dropped so the sidebar sees it. */
async function changeCollection(projectId: string, action: string, payload: Json): Promise<Json> {
  const answer = failOnErrorText(
    await callProjectProxy<Json>({ project_id: projectId, action, payload }),
  );
  forgetProjectTables(projectId);
  return answer;
}

export function useMongoCreateCollection() {
  return useMutation({
    mutationFn: ({ projectId, collectionName }: { projectId: string; collectionName: string }) =>
      changeCollection(projectId, 'mongodb-create-collection', { collection: collectionName }),
  });
}

export function useMongoDeleteCollection() {
  return useMutation({
    mutationFn: ({ projectId, collectionName }: { projectId: string; collectionName: string }) =>
      changeCollection(projectId, 'mongodb-delete-collection', { collection: collectionName }),
  });
}

export function useMongoRenameCollection() {
  return useMutation({
    mutationFn: ({
      projectId,
      oldName,
      newName,
    }: {
      projectId: string;
      oldName: string;
      newName: string;
    }) => changeCollection(projectId, 'mongodb-rename-collection', { oldName, newName }),
  });
}
