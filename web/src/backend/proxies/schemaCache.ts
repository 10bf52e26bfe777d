import { backend } from '@/backend/client';
import { callService } from '@/backend/callService';
import { cacheKey, withDashboardCache, writeCache } from '@/backend/dashboardCache';
import { isObject, type Json } from './shared';

/** The backend's synced schema of one project, as the interface reads it. */
export interface SchemaCacheRecord {
  tables: unknown[];
  schema_json: Json;
  last_synced_at: string | null;
}

export interface CachedColumn {
  column_name: string;
  data_type: string;
  extra?: string | null;
  column_default?: string | null;
  [field: string]: unknown;
}

/** Local-storage key of the last schema cache record read for a project. */
export function schemaCacheStorageKey(projectId: string): string {
  return cacheKey('db_schema_cache', projectId);
}

export const SCHEMA_STALE_AFTER_MS = 2 * 60 * 60 * 1000;

interface CacheRow {
  db_connection_id?: unknown;
  tables?: unknown;
  schema_json?: unknown;
  last_synced_at?: unknown;
}

interface CacheRowWaiter {
  resolve: (row: CacheRow | null) => void;
  reject: (error: unknown) => void;
  signal?: AbortSignal;
}

// Reads asked for in the same turn (a dashboard mounting fifty cards) go out as one request.
let waitingReads: Map<string, CacheRowWaiter[]> | null = null;
const IDS_PER_REQUEST = 100;

async function readOneRow(projectId: string, signal?: AbortSignal): Promise<Map<string, CacheRow>> {
  let query = backend
    .from('db_schema_cache')
    .select('tables,schema_json,last_synced_at')
    .eq('db_connection_id', projectId)
    .limit(1);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query.maybeSingle();
  if (error) throw error;
  return new Map(data ? [[projectId, data as CacheRow]] : []);
}

async function readManyRows(projectIds: string[]): Promise<Map<string, CacheRow>> {
  const rows = new Map<string, CacheRow>();
  for (let start = 0; start < projectIds.length; start += IDS_PER_REQUEST) {
    const { data, error } = await backend
      .from('db_schema_cache')
      .select('db_connection_id,tables,schema_json,last_synced_at')
      .in('db_connection_id', projectIds.slice(start, start + IDS_PER_REQUEST));
    if (error) throw error;
    for (const row of (data ?? []) as CacheRow[]) {
      if (typeof row.db_connection_id === 'string' && !rows.has(row.db_connection_id)) {
        rows.set(row.db_connection_id, row);
      }
    }
  }
  return rows;
}

async function flushWaitingReads() {
  const batch = waitingReads;
  waitingReads = null;
  if (!batch) return;
  const ids = [...batch.keys()];
  // A read for one project with one reader can be cut short by that reader; a shared one cannot.
  const only = ids.length === 1 && batch.get(ids[0])?.length === 1 ? batch.get(ids[0])![0] : null;
  try {
    const rows =
      ids.length === 1 ? await readOneRow(ids[0], only?.signal) : await readManyRows(ids);
    for (const [id, waiters] of batch) {
      for (const waiter of waiters) waiter.resolve(rows.get(id) ?? null);
    }
  } catch (error) {
    for (const waiters of batch.values()) for (const waiter of waiters) waiter.reject(error);
  }
}

function readCacheRow(projectId: string, signal?: AbortSignal): Promise<CacheRow | null> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    // A cancelled reader stops waiting; the request it shares with others goes on for them.
    signal?.addEventListener('abort', () => reject(signal.reason), { once: true });
    if (!waitingReads) {
      waitingReads = new Map();
      queueMicrotask(() => void flushWaitingReads());
    }
    const waiters = waitingReads.get(projectId) ?? [];
    waiters.push({ resolve, reject, signal });
    waitingReads.set(projectId, waiters);
  });
}

/** The project's schema cache record, or null when the backend has none. Read errors throw. */
export async function readSchemaCache(
  projectId: string,
  signal?: AbortSignal,
): Promise<SchemaCacheRecord | null> {
  const row = await readCacheRow(projectId, signal);
  if (!row) return null;
  const schemaJson = isObject(row.schema_json) ? row.schema_json : {};
  let tables: unknown[] = [];
  if ('tables' in schemaJson && Array.isArray(schemaJson.tables)) tables = schemaJson.tables;
  else if (Array.isArray(row.tables)) tables = row.tables;
  const record: SchemaCacheRecord = {
    tables,
    schema_json: schemaJson,
    last_synced_at: typeof row.last_synced_at === 'string' ? row.last_synced_at : null,
  };
  // The overview's cache-status card looks for this copy; a full storage just skips it.
  writeCache(schemaCacheStorageKey(projectId), record);
  return record;
}

/** When the backend last synced the project's schema; null on any failure. */
export async function readSchemaSyncedAt(
  projectId: string,
  signal?: AbortSignal,
): Promise<string | null> {
  try {
    let query = backend
      .from('db_schema_cache')
      .select('last_synced_at')
      .eq('db_connection_id', projectId)
      .limit(1);
    if (signal) query = query.abortSignal(signal);
    const { data, error } = await query.maybeSingle();
    if (error || !data) return null;
    const value = (data as { last_synced_at?: unknown }).last_synced_at;
    return typeof value === 'string' ? value : null;
  } catch {
    return null;
  }
}

/** True when the last sync is unknown or more than two hours ago. */
export function isSchemaCacheStale(
  lastSyncedAt: string | null | undefined,
  now: number = Date.now(),
): boolean {
  if (!lastSyncedAt) return true;
  const time = new Date(lastSyncedAt).getTime();
  if (Number.isNaN(time)) return true;
  return now - time > SCHEMA_STALE_AFTER_MS;
}

/** The cached columns of one table, or null when they are not cached (or the read fails). */
export async function readCachedColumns(
  projectId: string,
  table: string,
  signal?: AbortSignal,
): Promise<CachedColumn[] | null> {
  try {
    const record = await readSchemaCache(projectId, signal);
    const byTable = record?.schema_json.columnsByTable;
    if (!isObject(byTable)) return null;
    const entry = byTable[table];
    return Array.isArray(entry) ? (entry as CachedColumn[]) : null;
  } catch {
    return null;
  }
}

type SchemaSyncListener = (projectId: string) => void;
const schemaSyncListeners = new Set<SchemaSyncListener>();

/**
 * Calls `listener` after every schema sync this window asked for has finished, whoever asked
 * (a cache-first read in the background as much as a "Refresh" button). Returns the unsubscribe.
 */
export function onSchemaSynced(listener: SchemaSyncListener): () => void {
  schemaSyncListeners.add(listener);
  return () => {
    schemaSyncListeners.delete(listener);
  };
}

const failedSyncListeners = new Set<SchemaSyncListener>();

/**
 * Calls `listener` after every schema sync this window asked for has failed: the backend then
 * knows more about whether the database can be reached. Returns the unsubscribe.
 */
export function onSchemaSyncFailed(listener: SchemaSyncListener): () => void {
  failedSyncListeners.add(listener);
  return () => {
    failedSyncListeners.delete(listener);
  };
}

/** Asks the backend to sync the project's schema and waits until it has finished. */
export async function requestSchemaSync(projectId: string, signal?: AbortSignal): Promise<void> {
  try {
    await callService('schema-sync', { project_id: projectId }, { signal });
  } catch (error) {
    for (const listener of failedSyncListeners) listener(projectId);
    throw error;
  }
  for (const listener of schemaSyncListeners) listener(projectId);
}

/** The record, or null when it cannot be read; a cancelled read stays a failure. */
async function readOrNull(
  projectId: string,
  signal?: AbortSignal,
): Promise<SchemaCacheRecord | null> {
  try {
    return await readSchemaCache(projectId, signal);
  } catch (error) {
    if (signal?.aborted) throw error;
    return null;
  }
}

export interface CacheFirstSteps<T> {
  /** Shapes the answer from a record, or null when the record lacks what is needed. */
  fromCache: (record: SchemaCacheRecord, afterSync: boolean) => T | null;
  /** The live proxy read, used when the cache has nothing even after a sync. */
  live: (signal?: AbortSignal) => Promise<T>;
}

/**
 * Cache, then at most one schema sync and the cache again, then the live proxy. A failing
 * cache read counts as no record and a failing sync is ignored. Once `signal` is aborted no
 * further step starts: a cancelled read must not set off a sync.
 */
export async function cacheFirst<T>(
  projectId: string,
  steps: CacheFirstSteps<T>,
  signal?: AbortSignal,
): Promise<T> {
  const first = await readOrNull(projectId, signal);
  if (first) {
    const shaped = steps.fromCache(first, false);
    if (shaped !== null) return shaped;
  }
  signal?.throwIfAborted();
  try {
    await requestSchemaSync(projectId, signal);
  } catch (error) {
    // The read goes on to the next step, unless it was cancelled.
    if (signal?.aborted) throw error;
  }
  const second = await readOrNull(projectId, signal);
  if (second) {
    const shaped = steps.fromCache(second, true);
    if (shaped !== null) return shaped;
  }
  return steps.live(signal);
}

/**
 * A cache-first read kept in local storage under "dbc_" + the key parts: a failure serves the
 * stored answer, else `fallback`.
 */
export function cachedRead<T>(
  keyParts: ReadonlyArray<string | null | undefined>,
  read: () => Promise<T>,
  fallback: T,
  signal?: AbortSignal,
): Promise<T> {
  return withDashboardCache(cacheKey(...keyParts), read, fallback, signal)();
}
