import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { backend } from '@/backend/client';
import { cacheKey, readCache, withDashboardCache } from '@/backend/dashboardCache';
import { rowsOrNone } from '@/backend/rowsOrNone';
import {
  callProjectProxy,
  onSchemaSynced,
  readSchemaCache,
  readSchemaSyncedAt,
  schemaCacheStorageKey,
  type SchemaCacheRecord,
} from '@/backend/proxies';
import { projectInfoKeys, projectStatsKeys } from '@/features/projects/data/keys';
import { syncStatusKeys, workspaceKeys } from '../keys';
import {
  cacheStatus,
  connectionInsights,
  schemaHealthChecks,
  topTables,
  type QueryLogTiming,
} from './rules';

const MINUTE = 60_000;

async function recordOrNull(
  projectId: string,
  signal: AbortSignal,
): Promise<SchemaCacheRecord | null> {
  try {
    return await readSchemaCache(projectId, signal);
  } catch {
    return null;
  }
}

/**
 * Re-reads the sync status cards as soon as a schema sync of the project finishes. A project
 * opened for the first time syncs in the background (its table list is read cache-first);
 * without this the cards would say "Never synced" until their next refetch.
 */
export function useSyncStatusFollowsSyncs(projectId: string | undefined) {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (!projectId) return undefined;
    return onSchemaSynced((synced) => {
      if (synced !== projectId) return;
      for (const queryKey of syncStatusKeys(projectId)) {
        void queryClient.invalidateQueries({ queryKey });
      }
    });
  }, [projectId, queryClient]);
}

export function useLastSynced(projectId: string) {
  return useQuery({
    queryKey: workspaceKeys.lastSynced(projectId),
    queryFn: ({ signal }) => readSchemaSyncedAt(projectId, signal),
    refetchInterval: MINUTE,
  });
}

export function useConnectionInsights(projectId: string) {
  return useQuery({
    queryKey: workspaceKeys.connectionInsights(projectId),
    queryFn: async ({ signal }) => {
      const [logs, syncs] = await Promise.all([
        rowsOrNone<QueryLogTiming>(
          backend
            .from('db_query_logs')
            .select('execution_time_ms, created_at, status')
            .eq('db_connection_id', projectId)
            .order('created_at', { ascending: false })
            .limit(50)
            .abortSignal(signal),
        ),
        rowsOrNone<{ completed_at: string | null }>(
          backend
            .from('schema_sync_jobs')
            .select('status, completed_at')
            .eq('db_connection_id', projectId)
            .eq('status', 'success')
            .order('completed_at', { ascending: false })
            .limit(1)
            .abortSignal(signal),
        ),
      ]);
      return connectionInsights(logs, syncs[0]?.completed_at ?? null);
    },
    staleTime: 2 * MINUTE,
    refetchInterval: 30_000,
  });
}

export function useCacheStatus(projectId: string) {
  return useQuery({
    queryKey: workspaceKeys.cacheStatus(projectId),
    queryFn: async ({ signal }) => {
      const record = await recordOrNull(projectId, signal);
      const local = readCache(schemaCacheStorageKey(projectId)) !== null;
      const jobs = await rowsOrNone<{ status: string | null }>(
        backend
          .from('schema_sync_jobs')
          .select('status')
          .eq('db_connection_id', projectId)
          .order('started_at', { ascending: false })
          .limit(20)
          .abortSignal(signal),
      );
      return cacheStatus(
        record,
        local,
        jobs.map((j) => j.status),
      );
    },
    staleTime: 2 * MINUTE,
  });
}

export function useSchemaHealth(projectId: string) {
  return useQuery({
    queryKey: workspaceKeys.schemaHealth(projectId),
    queryFn: async ({ signal }) => schemaHealthChecks(await recordOrNull(projectId, signal)),
    staleTime: 5 * MINUTE,
  });
}

export interface RecentQuery {
  id: string;
  query: string | null;
  status: string | null;
  execution_time_ms: number | null;
  created_at: string;
}

export function useRecentQueries(projectId: string) {
  return useQuery({
    queryKey: workspaceKeys.recentQueries(projectId),
    queryFn: ({ signal }) =>
      rowsOrNone<RecentQuery>(
        backend
          .from('db_query_logs')
          .select('id, query, status, execution_time_ms, created_at')
          .eq('db_connection_id', projectId)
          .order('created_at', { ascending: false })
          .limit(10)
          .abortSignal(signal),
      ),
    refetchInterval: 15_000,
  });
}

export function useTopTables(projectId: string) {
  return useQuery({
    queryKey: workspaceKeys.topTables(projectId),
    queryFn: async ({ signal }) => {
      const record = await recordOrNull(projectId, signal);
      const logs = await rowsOrNone<{ query: string | null; created_at: string }>(
        backend
          .from('db_query_logs')
          .select('query, created_at')
          .eq('db_connection_id', projectId)
          .order('created_at', { ascending: false })
          .limit(100)
          .abortSignal(signal),
      );
      return topTables(record, logs);
    },
    staleTime: 5 * MINUTE,
  });
}

export interface ProjectStatsAnswer {
  table_count: number;
  bucket_count: number;
  user_count: number;
}

export interface ProjectInfoAnswer {
  status: string;
  project_ref: string;
  supabase_url: string;
  db_version: string;
  name: string;
}

export function useProjectStats(projectId: string) {
  return useQuery({
    queryKey: projectStatsKeys.live(projectId),
    queryFn: ({ signal }) =>
      withDashboardCache<ProjectStatsAnswer>(
        cacheKey('project_stats', projectId),
        () =>
          callProjectProxy<ProjectStatsAnswer>(
            { project_id: projectId, action: 'project-stats' },
            signal,
          ),
        { table_count: 0, bucket_count: 0, user_count: 0 },
        signal,
      )(),
  });
}

export function useProjectInfo(projectId: string) {
  return useQuery({
    queryKey: projectInfoKeys.one(projectId),
    queryFn: ({ signal }) =>
      withDashboardCache<ProjectInfoAnswer>(
        cacheKey('project_info', projectId),
        () =>
          callProjectProxy<ProjectInfoAnswer>(
            { project_id: projectId, action: 'project-info' },
            signal,
          ),
        { status: 'unknown', project_ref: '', supabase_url: '', db_version: '', name: '' },
        signal,
      )(),
  });
}
