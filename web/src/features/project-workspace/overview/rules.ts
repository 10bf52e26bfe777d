import { isObject, isSchemaCacheStale, type SchemaCacheRecord } from '@/backend/proxies';

export const HOUR_MS = 60 * 60 * 1000;
/** The overview flags a sync older than this as "Cached"; the schema health check as stale. */
export const OVERVIEW_STALE_HOURS = 4;

export function isOlderThanHours(
  time: string | null | undefined,
  hours: number,
  now: number = Date.now(),
) {
  if (!time) return false;
  const t = new Date(time).getTime();
  return !Number.isNaN(t) && now - t > hours * HOUR_MS;
}

// ---- Connection Insights ----

export interface QueryLogTiming {
  execution_time_ms: number | null;
  created_at: string;
  status: string | null;
}

export type Stability = 'stable' | 'degraded' | 'unstable';

export interface ConnectionInsights {
  avgQueryMs: number | null;
  lastConnected: string | null;
  errorRate: number;
  stability: Stability;
  total: number;
}

/** From the newest query logs (newest first) and the newest successful sync's end. */
export function connectionInsights(
  logs: readonly QueryLogTiming[],
  lastSuccessfulSync: string | null,
): ConnectionInsights {
  const timed = logs.filter((l) => l.status === 'success' && l.execution_time_ms);
  const avgQueryMs =
    timed.length > 0
      ? Math.round(timed.reduce((sum, l) => sum + Number(l.execution_time_ms), 0) / timed.length)
      : null;
  const errors = logs.filter((l) => l.status === 'error').length;
  const errorRate = logs.length > 0 ? errors / logs.length : 0;
  const stability: Stability =
    errorRate < 0.1 ? 'stable' : errorRate < 0.3 ? 'degraded' : 'unstable';
  return {
    avgQueryMs,
    lastConnected: logs[0]?.created_at ?? lastSuccessfulSync ?? null,
    errorRate,
    stability,
    total: logs.length,
  };
}

// ---- Cache Status ----

export type CacheState = 'Stale' | 'Active' | 'Local Only' | 'Empty';

export interface CacheStatus {
  state: CacheState;
  lastSync: string | null;
  successRate: number;
  localBackup: boolean;
}

export function cacheStatus(
  record: SchemaCacheRecord | null,
  localBackup: boolean,
  jobStatuses: readonly (string | null)[],
  now: number = Date.now(),
): CacheStatus {
  const serverActive = Boolean(record && record.tables.length > 0);
  const serverStale = isSchemaCacheStale(record?.last_synced_at ?? null, now);
  const ok = jobStatuses.filter((s) => s === 'success' || s === 'completed').length;
  const successRate = jobStatuses.length > 0 ? Math.round((ok / jobStatuses.length) * 100) : 100;
  let state: CacheState;
  if (serverActive && serverStale) state = 'Stale';
  else if (serverActive) state = 'Active';
  else if (localBackup) state = 'Local Only';
  else state = 'Empty';
  return { state, lastSync: record?.last_synced_at ?? null, successRate, localBackup };
}

// ---- Schema Health ----

export type CheckStatus = 'pass' | 'warn' | 'info';

export interface HealthCheck {
  label: string;
  status: CheckStatus;
  detail: string;
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

function columnNames(columns: unknown): string[] {
  if (!Array.isArray(columns)) return [];
  return columns
    .map((c) => (isObject(c) && typeof c.column_name === 'string' ? c.column_name : null))
    .filter((n): n is string => n !== null);
}

function hasDefault(columns: unknown): boolean {
  if (!Array.isArray(columns)) return false;
  return columns.some(
    (c) =>
      isObject(c) &&
      c.column_default !== null &&
      c.column_default !== undefined &&
      c.column_default !== '',
  );
}

export function schemaHealthChecks(
  record: SchemaCacheRecord | null,
  now: number = Date.now(),
): HealthCheck[] {
  if (!record) return [];
  const checks: HealthCheck[] = [];
  const json = record.schema_json;
  const tables = Array.isArray(json.tables) ? json.tables : record.tables;

  // Views are listed beside the tables but are not tables: the tiles count them apart.
  const baseTables = tables.filter((t) => !(isObject(t) && t.type === 'VIEW'));
  if (baseTables.length > 0) {
    checks.push({
      label: 'Table structure detected',
      status: 'pass',
      detail: `${plural(baseTables.length, 'table')} found in schema`,
    });
  } else {
    checks.push({
      label: 'No tables detected',
      status: 'warn',
      detail: 'Schema sync may not have run yet',
    });
  }

  const views = new Set(
    tables
      .filter((t) => isObject(t) && t.type === 'VIEW')
      .map((t) => (t as { name?: unknown }).name),
  );
  const byTable = isObject(json.columnsByTable) ? json.columnsByTable : {};
  const entries = Object.entries(byTable).filter(([name]) => !views.has(name));
  if (entries.length > 0) {
    const total = entries.length;
    const withId = entries.filter(([, cols]) =>
      columnNames(cols).some((n) => ['id', '_id'].includes(n.toLowerCase())),
    ).length;
    if (withId === total) {
      checks.push({
        label: 'IDs properly configured',
        status: 'pass',
        detail: 'All tables have primary ID columns',
      });
    } else {
      checks.push({
        label: `Missing ID in ${plural(total - withId, 'table')}`,
        status: 'warn',
        detail: `${withId}/${total} tables have ID columns`,
      });
    }
    const withUpdated = entries.filter(([, cols]) =>
      columnNames(cols).some((n) => {
        const lower = n.toLowerCase();
        return (
          lower.includes('updated_at') || lower.includes('modified_at') || lower.includes('updated')
        );
      }),
    ).length;
    if (withUpdated === total) {
      checks.push({
        label: 'Timestamps configured',
        status: 'pass',
        detail: 'All tables have update tracking columns',
      });
    } else {
      checks.push({
        label: `Missing updated_at in ${plural(total - withUpdated, 'table')}`,
        status: 'warn',
        detail: 'Consider adding timestamp columns for audit trails',
      });
    }
    const withDefaults = entries.filter(([, cols]) => hasDefault(cols)).length;
    if (withDefaults > 0) {
      checks.push({
        label: 'Defaults set correctly',
        status: 'pass',
        detail: `${plural(withDefaults, 'table')} have default values`,
      });
    }
  } else {
    checks.push({
      label: 'Column details not cached',
      status: 'info',
      detail: 'Run a schema sync to fetch column metadata',
    });
  }

  if (record.last_synced_at) {
    const t = new Date(record.last_synced_at).getTime();
    if (!Number.isNaN(t)) {
      const hours = Math.max(0, Math.floor((now - t) / HOUR_MS));
      if (hours < OVERVIEW_STALE_HOURS) {
        checks.push({
          label: 'Schema is fresh',
          status: 'pass',
          detail: hours === 0 ? 'Last synced less than an hour ago' : `Last synced ${hours}h ago`,
        });
      } else {
        checks.push({
          label: 'Schema may be stale',
          status: 'warn',
          detail: `Last synced ${hours}h ago — consider refreshing`,
        });
      }
    }
  }
  return checks;
}

// ---- Recent Queries ----

const QUERY_KINDS = [
  'SELECT',
  'INSERT',
  'UPDATE',
  'DELETE',
  'CREATE',
  'ALTER',
  'DROP',
  'TRUNCATE',
] as const;
export type QueryKind = (typeof QUERY_KINDS)[number] | 'QUERY';

export function queryKind(query: string | null | undefined): QueryKind {
  const text = (query ?? '').trim().toUpperCase();
  return QUERY_KINDS.find((kind) => text.startsWith(kind)) ?? 'QUERY';
}

// ---- Top Tables ----

export interface TopTable {
  name: string;
  rowCount: number;
  lastQueried: string | null;
}

function rowCountOf(entry: Record<string, unknown>): number {
  for (const key of ['row_count', 'count', 'document_count']) {
    const value = entry[key];
    if (typeof value === 'number' && Number.isFinite(value)) return value;
  }
  return 0;
}

export const TOP_TABLES_LIMIT = 8;

export function topTables(
  record: SchemaCacheRecord | null,
  logs: readonly { query: string | null; created_at: string }[],
): TopTable[] {
  if (!record) return [];
  const json = record.schema_json;
  const entries = Array.isArray(json.tables) ? json.tables : record.tables;
  const tables: TopTable[] = [];
  for (const entry of entries) {
    if (typeof entry === 'string') {
      if (entry) tables.push({ name: entry, rowCount: 0, lastQueried: null });
    } else if (isObject(entry)) {
      const name =
        typeof entry.name === 'string'
          ? entry.name
          : typeof entry.table_name === 'string'
            ? entry.table_name
            : '';
      if (name) tables.push({ name, rowCount: rowCountOf(entry), lastQueried: null });
    }
  }
  const top = tables.slice(0, TOP_TABLES_LIMIT).map((t) => {
    const needle = t.name.toLowerCase();
    const hit = logs.find((l) => (l.query ?? '').toLowerCase().includes(needle));
    return { ...t, lastQueried: hit?.created_at ?? null };
  });
  return top.sort((a, b) => {
    if (a.lastQueried && b.lastQueried)
      return new Date(b.lastQueried).getTime() - new Date(a.lastQueried).getTime();
    if (a.lastQueried) return -1;
    if (b.lastQueried) return 1;
    return a.name.localeCompare(b.name);
  });
}
