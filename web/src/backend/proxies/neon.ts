import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { proxyKeys } from './keys';
import { cacheFirst, cachedRead, requestSchemaSync, type SchemaCacheRecord } from './schemaCache';
import {
  LIST_STALE_MS,
  PAGE_STALE_MS,
  asArray,
  asNumber,
  callNeonSchemaService,
  isObject,
  missingProjectId,
  type ConnectionTestAnswer,
  type Json,
} from './shared';

export interface NeonTable {
  name: string;
  type?: string;
  row_count?: number | null;
  [field: string]: unknown;
}

export interface NeonSchema {
  tables: NeonTable[];
  table_count: number;
  view_count: number;
  cached_at: string;
}

function countOfType(tables: unknown[], type: string): number {
  return tables.filter((t) => isObject(t) && t.type === type).length;
}

/** The schema from the cache when it holds a `tables` key, else null. */
export function neonSchemaFromCache(
  record: SchemaCacheRecord,
  now = new Date(),
): NeonSchema | null {
  const json = record.schema_json;
  if (!('tables' in json)) return null;
  const tables = asArray(json.tables);
  return {
    tables: tables as NeonTable[],
    table_count: asNumber(json.table_count) ?? countOfType(tables, 'BASE TABLE'),
    view_count: asNumber(json.view_count) ?? countOfType(tables, 'VIEW'),
    cached_at: record.last_synced_at ?? now.toISOString(),
  };
}

export function fetchNeonSchema(
  projectId: string | undefined,
  signal?: AbortSignal,
): Promise<NeonSchema> {
  return cachedRead<NeonSchema>(
    ['neon_schema', projectId],
    async () => {
      if (!projectId) throw missingProjectId();
      return cacheFirst(
        projectId,
        {
          fromCache: (record) => neonSchemaFromCache(record),
          live: async () => {
            const answer = await callNeonSchemaService<Json>(
              { action: 'fetch-schema', project_id: projectId },
              signal,
            );
            const tables = asArray(answer.tables);
            return {
              tables: tables as NeonTable[],
              table_count: asNumber(answer.table_count) ?? countOfType(tables, 'BASE TABLE'),
              view_count: asNumber(answer.view_count) ?? countOfType(tables, 'VIEW'),
              cached_at:
                typeof answer.cached_at === 'string' ? answer.cached_at : new Date().toISOString(),
            };
          },
        },
        signal,
      );
    },
    { tables: [], table_count: 0, view_count: 0, cached_at: new Date().toISOString() },
    signal,
  );
}

export function useNeonSchema(projectId: string | undefined, enabled = true) {
  return useQuery({
    queryKey: proxyKeys.neonSchema(projectId),
    queryFn: ({ signal }) => fetchNeonSchema(projectId, signal),
    enabled,
    staleTime: LIST_STALE_MS,
    refetchOnWindowFocus: false,
    retry: 1,
  });
}

export interface NeonTablePage {
  data: Json[];
  count: number;
}

export function useNeonTableData(
  projectId: string | undefined,
  table: string | undefined,
  page: number,
  limit = 50,
) {
  return useQuery({
    queryKey: proxyKeys.neonTableData(projectId, table, page, limit),
    queryFn: ({ signal }) =>
      callNeonSchemaService<NeonTablePage>(
        { action: 'fetch-data', project_id: projectId, table, limit, offset: page * limit },
        signal,
      ),
    enabled: Boolean(projectId && table),
    staleTime: PAGE_STALE_MS,
    retry: 1,
  });
}

/** Waits for a schema sync (failure ignored), then re-reads the schema. */
export function useNeonRefresh(projectId: string | undefined) {
  const queryClient = useQueryClient();
  return async () => {
    if (!projectId) return;
    try {
      await requestSchemaSync(projectId);
    } catch {
      // The re-read below still shows what the cache holds.
    }
    await queryClient.invalidateQueries({ queryKey: proxyKeys.neonSchema(projectId) });
  };
}

export function useNeonValidateConnection() {
  return useMutation({
    mutationFn: ({ connectionString }: { connectionString: string }) =>
      callNeonSchemaService<ConnectionTestAnswer>({
        action: 'validate-connection',
        connection_string: connectionString,
      }),
  });
}
