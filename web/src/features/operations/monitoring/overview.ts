// The monitoring answer as the pages use it: every member of the backend's answer is optional,
// and a missing or malformed one reads as zero or empty, so a page never breaks on it.

export interface TimeseriesPoint {
  ts: string;
  queries: number;
  errors: number;
}

export interface ActivityEntry {
  id?: string;
  level?: string | null;
  source?: string | null;
  message?: string | null;
  created_at?: string | null;
}

export interface RecentError {
  kind?: string | null;
  source?: string | null;
  message?: string | null;
  created_at?: string | null;
  sql_text?: string | null;
}

export interface SlowQuery {
  id?: string;
  duration_ms?: number | null;
  success?: boolean | null;
  created_at?: string | null;
  sql_text?: string | null;
  error_message?: string | null;
}

/** The answer of `monitoring-overview`, every member optional. */
export interface MonitoringAnswer {
  status?: string;
  kpis?: {
    queries_today?: number;
    avg_query_ms?: number;
    error_count?: number;
    active_users?: number;
  };
  metrics?: unknown[];
  timeseries?: Array<Partial<TimeseriesPoint>>;
  activity?: ActivityEntry[];
  recent_errors?: RecentError[];
  slow_queries?: SlowQuery[];
}

export interface MonitoringView {
  status: string | null;
  queriesToday: number;
  avgQueryMs: number;
  errorCount: number;
  activeUsers: number;
  metricPoints: number;
  timeseries: TimeseriesPoint[];
  activity: ActivityEntry[];
  recentErrors: RecentError[];
  slowQueries: SlowQuery[];
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

/** A finite number, also from numeric text (large counts may arrive as text); else 0. */
export function numberOr0(value: unknown): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : 0;
}

function objects<T>(value: unknown): T[] {
  return Array.isArray(value)
    ? (value.filter((v) => typeof v === 'object' && v !== null && !Array.isArray(v)) as T[])
    : [];
}

export function monitoringView(answer: unknown): MonitoringView {
  const body = record(answer);
  const kpis = record(body.kpis);
  const status = typeof body.status === 'string' && body.status !== '' ? body.status : null;
  return {
    status,
    queriesToday: numberOr0(kpis.queries_today),
    avgQueryMs: numberOr0(kpis.avg_query_ms),
    errorCount: numberOr0(kpis.error_count),
    activeUsers: numberOr0(kpis.active_users),
    metricPoints: Array.isArray(body.metrics) ? body.metrics.length : 0,
    timeseries: objects<Record<string, unknown>>(body.timeseries).map((p) => ({
      ts: typeof p.ts === 'string' ? p.ts : '',
      queries: numberOr0(p.queries),
      errors: numberOr0(p.errors),
    })),
    activity: objects<ActivityEntry>(body.activity),
    recentErrors: objects<RecentError>(body.recent_errors),
    slowQueries: objects<SlowQuery>(body.slow_queries),
  };
}

export type StatusBadgeVariant = 'destructive' | 'secondary' | 'default';

export function statusBadgeVariant(status: string | null | undefined): StatusBadgeVariant {
  if (status === 'critical') return 'destructive';
  if (status === 'warning') return 'secondary';
  return 'default';
}

function readableDate(value: string | null | undefined): Date | null {
  if (typeof value !== 'string' || value === '') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

const ISO_TIMESTAMP = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}/;

/**
 * The chart's tick label: the point's hour and minute in the viewer's zone (or `timeZone`), as
 * every other time on these pages is local. Text that is not a time is shown as it came.
 */
export function tickLabel(ts: unknown, timeZone?: string): string {
  if (typeof ts !== 'string') return '';
  // The engine's date parser also accepts loose text such as "hour 7"; only ISO text is a time.
  const date = ISO_TIMESTAMP.test(ts) ? readableDate(ts) : null;
  if (!date) return ts;
  return new Intl.DateTimeFormat('en-GB', {
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
    timeZone,
  }).format(date);
}

/** The local time of day of a timestamp, or "—". */
export function localTime(value: string | null | undefined): string {
  return readableDate(value)?.toLocaleTimeString() ?? '—';
}

/** The local date and time of a timestamp, or "—". */
export function localDateTime(value: string | null | undefined): string {
  return readableDate(value)?.toLocaleString() ?? '—';
}
