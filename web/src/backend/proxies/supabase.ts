import { useQuery } from '@tanstack/react-query';
import { proxyKeys } from './keys';
import { cacheFirst, cachedRead, type SchemaCacheRecord } from './schemaCache';
import { asNumber, missingProjectId } from './shared';

export interface SupabaseSchema {
  tables: unknown[];
  table_count: number;
  user_count: number;
  bucket_count: number;
  cached_at: string;
}

function emptySchema(): SupabaseSchema {
  return {
    tables: [],
    table_count: 0,
    user_count: 0,
    bucket_count: 0,
    cached_at: new Date().toISOString(),
  };
}

export function supabaseSchemaFromCache(record: SchemaCacheRecord): SupabaseSchema {
  const json = record.schema_json;
  return {
    tables: record.tables,
    table_count: asNumber(json.table_count) ?? record.tables.length,
    user_count: asNumber(json.user_count) ?? 0,
    bucket_count: asNumber(json.bucket_count) ?? 0,
    cached_at: record.last_synced_at ?? new Date().toISOString(),
  };
}

/** A Supabase project's counts from the schema cache only; there is no live read. */
export function fetchSupabaseSchema(
  projectId: string | undefined,
  signal?: AbortSignal,
): Promise<SupabaseSchema> {
  return cachedRead<SupabaseSchema>(
    ['supabase-schema', projectId],
    async () => {
      if (!projectId) throw missingProjectId();
      return cacheFirst(
        projectId,
        { fromCache: supabaseSchemaFromCache, live: async () => emptySchema() },
        signal,
      );
    },
    emptySchema(),
    signal,
  );
}

export function useSupabaseSchema(projectId: string | undefined) {
  return useQuery({
    queryKey: proxyKeys.supabaseSchema(projectId),
    queryFn: ({ signal }) => fetchSupabaseSchema(projectId, signal),
  });
}
