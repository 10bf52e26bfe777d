import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { proxyKeys, projectPrefix } from './keys';
import { forgetProjectTables } from './projectTables';
import { cacheFirst, cachedRead, requestSchemaSync, type SchemaCacheRecord } from './schemaCache';
import {
  DETAIL_STALE_MS,
  LIST_STALE_MS,
  MINUTE,
  PAGE_STALE_MS,
  asArray,
  asNumber,
  callFirebaseProxy,
  isObject,
  missingProjectId,
  withoutEmpty,
  type ConnectionTestAnswer,
  type Json,
} from './shared';

export const DEFAULT_FIRESTORE_DATABASE = '(default)';

export interface FirebaseCollection {
  name: string;
  doc_count?: number;
  [field: string]: unknown;
}

export interface FirebaseCollectionsAnswer {
  collections: FirebaseCollection[];
  collection_count: number;
  database_id?: string;
}

export interface FirebaseDatabase {
  id: string;
  name: string;
  type: string;
  location: string;
  concurrency_mode: string;
}

export interface FirebaseDatabasesAnswer {
  databases: FirebaseDatabase[];
  count: number;
}

export interface FirebaseProjectStats {
  collection_count: number;
  total_documents: number;
  auth_user_count: number;
  databases: unknown[];
  database_id: string;
  firebase_project_id: string;
}

/** The database a read is about: the requested one, else the cached default, else "(default)". */
export function firestoreDatabaseOf(record: SchemaCacheRecord, requested?: string | null): string {
  if (requested) return requested;
  const cached = record.schema_json.database_id;
  return typeof cached === 'string' && cached !== '' ? cached : DEFAULT_FIRESTORE_DATABASE;
}

function collectionsOf(record: SchemaCacheRecord, database: string): unknown[] | null {
  const byDatabase = record.schema_json.collectionsByDatabase;
  if (!isObject(byDatabase)) return null;
  const list = byDatabase[database];
  return Array.isArray(list) ? list : null;
}

/** Collections of one database from the schema cache, or null when it has no such list. */
export function collectionsFromCache(
  record: SchemaCacheRecord,
  databaseId?: string | null,
): FirebaseCollectionsAnswer | null {
  const database = firestoreDatabaseOf(record, databaseId);
  const list = collectionsOf(record, database);
  if (!list) return null;
  return {
    collections: list as FirebaseCollection[],
    collection_count: list.length,
    database_id: database,
  };
}

/** Database list from the schema cache's ids, or null when it has none. */
export function databasesFromCache(record: SchemaCacheRecord): FirebaseDatabasesAnswer | null {
  const ids = record.schema_json.databases;
  if (!Array.isArray(ids) || ids.length === 0) return null;
  return {
    databases: ids.map((id) => ({
      id: String(id),
      name: String(id),
      type: 'FIRESTORE_NATIVE',
      location: '',
      concurrency_mode: '',
    })),
    count: ids.length,
  };
}

/**
 * Project statistics from the schema cache. Before a sync only a collection count above zero
 * is trusted (a zero may just mean "not synced yet"); after the sync a cached numeric count,
 * zero included, is the answer.
 */
export function statsFromCache(
  record: SchemaCacheRecord,
  afterSync: boolean,
): FirebaseProjectStats | null {
  const json = record.schema_json;
  const database = firestoreDatabaseOf(record);
  const cachedCount = asNumber(json.collection_count);
  let count: number | null;
  if (cachedCount !== null) {
    count = cachedCount;
  } else {
    const list = collectionsOf(record, database);
    if (list) count = list.length;
    else if (Array.isArray(json.collections)) count = json.collections.length;
    else if (isObject(json.collections)) count = Object.keys(json.collections).length;
    else count = null;
  }
  if (count === null || (!afterSync && count <= 0)) return null;
  return {
    collection_count: count,
    total_documents: asNumber(json.total_documents) ?? 0,
    auth_user_count: asNumber(json.auth_user_count) ?? 0,
    databases: Array.isArray(json.databases) ? json.databases : [database],
    database_id: database,
    firebase_project_id:
      typeof json.firebase_project_id === 'string' ? json.firebase_project_id : '',
  };
}

export const EMPTY_FIREBASE_STATS: FirebaseProjectStats = Object.freeze({
  collection_count: 0,
  total_documents: 0,
  auth_user_count: 0,
  databases: [],
  database_id: DEFAULT_FIRESTORE_DATABASE,
  firebase_project_id: '',
}) as FirebaseProjectStats;

export function fetchFirebaseCollections(
  projectId: string | undefined,
  databaseId: string | null | undefined,
  signal?: AbortSignal,
): Promise<FirebaseCollectionsAnswer> {
  return cachedRead<FirebaseCollectionsAnswer>(
    ['firebase_collections', projectId, databaseId],
    async () => {
      if (!projectId) throw missingProjectId();
      return cacheFirst(
        projectId,
        {
          fromCache: (record) => collectionsFromCache(record, databaseId),
          live: async () => {
            const answer = await callFirebaseProxy<Json>(
              withoutEmpty(
                { action: 'list-collections', project_id: projectId, database_id: databaseId },
                ['action', 'project_id'],
              ),
              signal,
            );
            return {
              collections: asArray(answer.collections) as FirebaseCollection[],
              collection_count:
                asNumber(answer.collection_count) ?? asArray(answer.collections).length,
              database_id:
                typeof answer.database_id === 'string'
                  ? answer.database_id
                  : (databaseId ?? undefined),
            };
          },
        },
        signal,
      );
    },
    { collections: [], collection_count: 0 },
    signal,
  );
}

export function fetchFirebaseDatabases(
  projectId: string | undefined,
  signal?: AbortSignal,
): Promise<FirebaseDatabasesAnswer> {
  return cachedRead<FirebaseDatabasesAnswer>(
    ['firebase_databases', projectId],
    async () => {
      if (!projectId) throw missingProjectId();
      return cacheFirst(
        projectId,
        {
          fromCache: (record) => databasesFromCache(record),
          live: async () => {
            const answer = await callFirebaseProxy<Json>(
              { action: 'list-databases', project_id: projectId },
              signal,
            );
            const databases = asArray(answer.databases) as FirebaseDatabase[];
            return { databases, count: asNumber(answer.count) ?? databases.length };
          },
        },
        signal,
      );
    },
    { databases: [], count: 0 },
    signal,
  );
}

export function fetchFirebaseProjectStats(
  projectId: string | undefined,
  signal?: AbortSignal,
): Promise<FirebaseProjectStats> {
  return cachedRead<FirebaseProjectStats>(
    ['firebase_project_stats', projectId],
    async () => {
      if (!projectId) throw missingProjectId();
      return cacheFirst(
        projectId,
        {
          fromCache: statsFromCache,
          live: async () => {
            const answer = await callFirebaseProxy<Json>(
              { action: 'project-stats', project_id: projectId },
              signal,
            );
            return {
              collection_count: asNumber(answer.collection_count) ?? 0,
              total_documents: asNumber(answer.total_documents) ?? 0,
              auth_user_count: asNumber(answer.auth_user_count) ?? 0,
              databases: asArray(answer.databases),
              database_id:
                typeof answer.database_id === 'string'
                  ? answer.database_id
                  : DEFAULT_FIRESTORE_DATABASE,
              firebase_project_id:
                typeof answer.firebase_project_id === 'string' ? answer.firebase_project_id : '',
            };
          },
        },
        signal,
      );
    },
    { ...EMPTY_FIREBASE_STATS, databases: [] },
    signal,
  );
}

export function useFirebaseCollections(projectId: string | undefined, databaseId?: string | null) {
  return useQuery({
    queryKey: proxyKeys.firebaseCollections(projectId, databaseId),
    queryFn: ({ signal }) => fetchFirebaseCollections(projectId, databaseId, signal),
    staleTime: LIST_STALE_MS,
    refetchOnWindowFocus: false,
    retry: 1,
  });
}

export interface FirebaseDocumentsPage {
  data: Json[];
  fields: string[];
  count: number;
  next_page_token?: string | null;
}

export function useFirebaseDocuments(
  projectId: string | undefined,
  collection: string | undefined,
  pageToken?: string | null,
  limit = 25,
  databaseId?: string | null,
) {
  return useQuery({
    queryKey: proxyKeys.firebaseDocuments(projectId, collection, pageToken, limit, databaseId),
    queryFn: ({ signal }) =>
      callFirebaseProxy<FirebaseDocumentsPage>(
        withoutEmpty(
          {
            action: 'fetch-documents',
            project_id: projectId,
            collection,
            limit,
            page_token: pageToken,
            database_id: databaseId,
          },
          ['action', 'project_id', 'collection', 'limit'],
        ),
        signal,
      ),
    enabled: Boolean(projectId && collection),
    staleTime: PAGE_STALE_MS,
    retry: 1,
  });
}

export interface FirebaseInferredSchema {
  fields: Json[];
  sampled_documents: number;
}

export function useFirebaseSchema(
  projectId: string | undefined,
  collection: string | undefined,
  databaseId?: string | null,
) {
  return useQuery({
    queryKey: proxyKeys.firebaseSchema(projectId, collection, databaseId),
    queryFn: ({ signal }) =>
      callFirebaseProxy<FirebaseInferredSchema>(
        withoutEmpty(
          { action: 'infer-schema', project_id: projectId, collection, database_id: databaseId },
          ['action', 'project_id', 'collection'],
        ),
        signal,
      ),
    enabled: Boolean(projectId && collection),
    staleTime: DETAIL_STALE_MS,
    retry: 1,
  });
}

export function useFirebaseAuthUsers(
  projectId: string | undefined,
  pageToken?: string | null,
  maxResults = 50,
) {
  return useQuery({
    queryKey: proxyKeys.firebaseAuthUsers(projectId, pageToken, maxResults),
    queryFn: ({ signal }) =>
      callFirebaseProxy<Json>(
        withoutEmpty(
          {
            action: 'list-auth-users',
            project_id: projectId,
            page_token: pageToken,
            max_results: maxResults,
          },
          ['action', 'project_id'],
        ),
        signal,
      ),
    enabled: Boolean(projectId),
    staleTime: 2 * MINUTE,
    retry: 1,
  });
}

export function useFirebaseAuthUserCount(projectId: string | undefined) {
  return useQuery({
    queryKey: proxyKeys.firebaseAuthUserCount(projectId),
    queryFn: ({ signal }) =>
      callFirebaseProxy<Json>({ action: 'auth-user-count', project_id: projectId }, signal),
    enabled: Boolean(projectId),
    staleTime: LIST_STALE_MS,
    retry: 1,
  });
}

export function useFirebaseDatabases(projectId: string | undefined) {
  return useQuery({
    queryKey: proxyKeys.firebaseDatabases(projectId),
    queryFn: ({ signal }) => fetchFirebaseDatabases(projectId, signal),
    staleTime: DETAIL_STALE_MS,
    refetchOnWindowFocus: false,
    retry: 1,
  });
}

export function useFirebaseProjectStats(projectId: string | undefined) {
  return useQuery({
    queryKey: proxyKeys.firebaseProjectStats(projectId),
    queryFn: ({ signal }) => fetchFirebaseProjectStats(projectId, signal),
    staleTime: LIST_STALE_MS,
    refetchOnWindowFocus: false,
    retry: 1,
  });
}

export function useFirebaseValidateConnection() {
  return useMutation({
    mutationFn: ({ serviceAccount }: { serviceAccount: unknown }) =>
      callFirebaseProxy<ConnectionTestAnswer>({
        action: 'validate-connection',
        service_account: serviceAccount,
      }),
  });
}

export function useFirebaseCreateAuthUser(projectId: string | undefined) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({
      email,
      password,
      displayName,
    }: {
      email: string;
      password: string;
      displayName?: string;
    }) =>
      callFirebaseProxy<Json>({
        action: 'create-auth-user',
        project_id: projectId,
        email,
        password,
        displayName,
      }),
    onSuccess: async () => {
      await Promise.all([
        queryClient.invalidateQueries({
          queryKey: projectPrefix('firebase-auth-users', projectId),
        }),
        queryClient.invalidateQueries({ queryKey: proxyKeys.firebaseAuthUserCount(projectId) }),
      ]);
    },
  });
}

export function useFirebaseCreateCollection(projectId: string | undefined) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ collectionName, fields }: { collectionName: string; fields: unknown }) =>
      callFirebaseProxy<Json>({
        action: 'create-collection',
        project_id: projectId,
        collection_name: collectionName,
        fields,
      }),
    onSuccess: async () => {
      // The sidebar's remembered list would hide the new collection for up to a minute.
      if (projectId) forgetProjectTables(projectId);
      await Promise.all([
        queryClient.invalidateQueries({
          queryKey: projectPrefix('firebase-collections', projectId),
        }),
        queryClient.invalidateQueries({ queryKey: proxyKeys.firebaseProjectStats(projectId) }),
      ]);
    },
  });
}

const FIREBASE_KEY_NAMES = [
  'firebase-collections',
  'firebase-documents',
  'firebase-schema',
  'firebase-auth-users',
  'firebase-auth-user-count',
  'firebase-databases',
  'firebase-project-stats',
] as const;

/** Starts a schema sync without waiting and at once invalidates every Firebase read. */
export function useFirebaseRefresh(projectId: string | undefined) {
  const queryClient = useQueryClient();
  return () => {
    if (projectId) void requestSchemaSync(projectId).catch(() => undefined);
    for (const name of FIREBASE_KEY_NAMES) {
      void queryClient.invalidateQueries({ queryKey: projectPrefix(name, projectId) });
    }
  };
}
