export const ACTIVITY_KINDS = [
  'query_executed',
  'schema_changed',
  'connection_error',
  'cache_refreshed',
  'sync_running',
  'row_inserted',
  'row_updated',
  'row_deleted',
] as const;

export type ActivityKind = (typeof ACTIVITY_KINDS)[number];

export interface ActivityItem {
  id: string;
  type: ActivityKind;
  title: string;
  desc: string;
  /** ISO timestamp as the table gave it. */
  time: string;
  icon: ActivityKind;
}

export interface SyncJobRow {
  id: string;
  status: string | null;
  error: string | null;
  started_at: string | null;
  completed_at?: string | null;
}

export interface QueryLogRow {
  id: string;
  query: string | null;
  status: string | null;
  execution_time_ms: number | null;
  created_at: string | null;
}

export interface ProjectLogRow {
  id: string;
  level: string | null;
  source: string | null;
  message: string | null;
  metadata: unknown;
  created_at: string | null;
}

export interface NotificationRow {
  id: string;
  title: string | null;
  message: string | null;
  notification_type: string | null;
  created_at: string | null;
}

export interface ActivitySources {
  syncJobs: SyncJobRow[];
  queryLogs: QueryLogRow[];
  projectLogs: ProjectLogRow[];
  notifications: NotificationRow[];
}

export const ACTIVITY_LIMIT = 20;
const SYNC_ERROR_CHARS = 80;
const QUERY_TEXT_CHARS = 60;
const SCHEMA_VERBS = new Set(['CREATE', 'ALTER', 'DROP', 'TRUNCATE']);
const LEADING_KEYWORD = /^(select|insert|update|delete|create|alter|drop)\b\s*/i;
const ROW_KINDS: Record<string, ActivityKind> = {
  row_inserted: 'row_inserted',
  row_updated: 'row_updated',
  row_deleted: 'row_deleted',
};

/** A kind this version does not know is drawn as a plain query. */
export function knownKind(kind: string | null | undefined): ActivityKind {
  return (ACTIVITY_KINDS as readonly string[]).includes(kind ?? '')
    ? (kind as ActivityKind)
    : 'query_executed';
}

function item(
  prefix: string,
  id: string,
  type: ActivityKind,
  title: string,
  desc: string,
  time: string | null,
): ActivityItem {
  return { id: `${prefix}_${id}`, type, title, desc, time: time ?? '', icon: type };
}

export function fromSyncJob(job: SyncJobRow): ActivityItem {
  if (job.status === 'error' || job.status === 'failed') {
    const desc = (job.error ?? '').slice(0, SYNC_ERROR_CHARS) || 'Unknown error';
    return item('sync', job.id, 'connection_error', 'Sync Error', desc, job.started_at);
  }
  if (job.status === 'running') {
    return item(
      'sync',
      job.id,
      'sync_running',
      'Schema Syncing',
      'Background schema sync in progress…',
      job.started_at,
    );
  }
  return item(
    'sync',
    job.id,
    'cache_refreshed',
    'Cache Refreshed',
    'Schema cache updated successfully',
    job.started_at,
  );
}

/** The statement's first word, upper-cased; "QUERY" for an empty statement. */
export function queryVerb(query: string | null | undefined): string {
  const first = (query ?? '').trim().split(/\s+/)[0];
  return first ? first.toUpperCase() : 'QUERY';
}

export function fromQueryLog(log: QueryLogRow): ActivityItem {
  const verb = queryVerb(log.query);
  const schema = SCHEMA_VERBS.has(verb);
  const body = (log.query ?? '').trim().replace(LEADING_KEYWORD, '').slice(0, QUERY_TEXT_CHARS);
  const ms = log.execution_time_ms;
  const timing = typeof ms === 'number' && ms !== 0 ? ` · ${ms}ms` : '';
  return item(
    'query',
    log.id,
    schema ? 'schema_changed' : 'query_executed',
    schema ? 'Schema Changed' : 'Query Executed',
    `${verb} ${body}${timing}`,
    log.created_at,
  );
}

/** `metadata.action`; metadata may arrive as an object or as its JSON text. */
function metadataAction(metadata: unknown): string | null {
  let value = metadata;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (typeof value !== 'object' || value === null) return null;
  const action = (value as { action?: unknown }).action;
  return typeof action === 'string' && action !== '' ? action : null;
}

const LOG_ACTIONS: Record<string, { type: ActivityKind; title: string }> = {
  insert: { type: 'row_inserted', title: 'Row Added' },
  update: { type: 'row_updated', title: 'Row Updated' },
  delete: { type: 'row_deleted', title: 'Row Deleted' },
};

export function fromProjectLog(log: ProjectLogRow): ActivityItem {
  const action = metadataAction(log.metadata) ?? log.source ?? '';
  const { type, title } = Object.hasOwn(LOG_ACTIONS, action)
    ? LOG_ACTIONS[action]
    : { type: 'query_executed' as const, title: 'System Activity' };
  return item('log', log.id, type, title, log.message ?? '', log.created_at);
}

export function fromNotification(note: NotificationRow): ActivityItem {
  const type = Object.hasOwn(ROW_KINDS, note.notification_type ?? '')
    ? ROW_KINDS[note.notification_type as string]
    : 'query_executed';
  return item('notif', note.id, type, note.title ?? '', note.message ?? '', note.created_at);
}

/** Milliseconds of a time text; an unreadable time sorts after every readable one. */
function timeValue(time: string): number {
  const ms = Date.parse(time);
  return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms;
}

/**
 * The merged activity stream: the four tables in a fixed order, newest first (ties keep that
 * order), one item per title and time (the first one's place, the last one's content), and
 * at most twenty items.
 */
export function buildActivityStream(sources: ActivitySources): ActivityItem[] {
  const merged = [
    ...sources.syncJobs.map(fromSyncJob),
    ...sources.queryLogs.map(fromQueryLog),
    ...sources.projectLogs.map(fromProjectLog),
    ...sources.notifications.map(fromNotification),
  ];
  const newestFirst = merged
    .map((entry, order) => ({ entry, order, at: timeValue(entry.time) }))
    .sort((a, b) => (a.at === b.at ? a.order - b.order : b.at > a.at ? 1 : -1))
    .map(({ entry }) => entry);
  // A Map keeps a key's first insertion position when a later set replaces its value.
  const byKey = new Map<string, ActivityItem>();
  for (const entry of newestFirst) byKey.set(`${entry.title}_${entry.time}`, entry);
  return [...byKey.values()].slice(0, ACTIVITY_LIMIT);
}
