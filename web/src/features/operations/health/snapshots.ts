import { format } from 'date-fns';
import { csvField } from '@/lib/csv';
import { measuredNumber, type Grade, type GradeInput, type StoredHealthStatus } from './grading';

/** The answer of `workspace-health-proxy`; every member may be missing. */
export interface HealthMeasurement extends GradeInput {
  table_count?: unknown;
  edge_function_count?: unknown;
  cache_hit?: boolean;
  provider?: string;
  provider_label?: string;
  collection_count?: unknown;
  auth_user_count?: unknown;
  firebase_project_id?: string;
  mongodb_database?: string;
  mysql_host?: string;
  mysql_database?: string;
  neon_project_id?: string;
  supabase_ref?: string;
  replica_set_status?: string;
  [member: string]: unknown;
}

/** One row written to `project_health_snapshots`. */
export interface SnapshotInsert {
  project_id: string;
  user_id: string;
  db_size_mb: number;
  active_connections: number | null;
  max_connections: number;
  table_count: number;
  edge_function_count: number;
  status: StoredHealthStatus;
  warnings: string[];
  raw_metrics: HealthMeasurement;
}

/** A stored snapshot as read back. */
export interface HealthSnapshot extends Omit<SnapshotInsert, 'raw_metrics' | 'active_connections'> {
  id: string;
  checked_at: string;
  active_connections: number | null;
  raw_metrics: HealthMeasurement | null;
}

/** The limit assumed when the measurement has none (or 0). */
export const DEFAULT_MAX_CONNECTIONS = 60;

/** The snapshot row for a graded measurement, with the stored defaults for missing figures. */
export function buildSnapshot(
  projectId: string,
  userId: string,
  measurement: HealthMeasurement,
  grade: Grade,
): SnapshotInsert {
  return {
    project_id: projectId,
    user_id: userId,
    db_size_mb: measuredNumber(measurement.db_size_mb) ?? 0,
    active_connections: measuredNumber(measurement.active_connections),
    max_connections: measuredNumber(measurement.max_connections) || DEFAULT_MAX_CONNECTIONS,
    table_count: measuredNumber(measurement.table_count) ?? 0,
    edge_function_count: measuredNumber(measurement.edge_function_count) ?? 0,
    status: grade.status,
    warnings: grade.warnings,
    raw_metrics: measurement,
  };
}

/** Local-time patterns of the health pages; an unreadable time gives an empty text. */
export function timeText(value: string | number | Date | null | undefined, pattern: string) {
  if (value === null || value === undefined || value === '') return '';
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? '' : format(date, pattern);
}

export const CHART_POINT_LIMIT = 50;

export interface DetailChartPoint {
  time: string;
  shortTime: string;
  connections: number;
  db_size: number;
  tables: number;
  maxConn: number;
}

/** Points of the detail charts: the newest 50 snapshots of an oldest-first list. */
export function detailChartPoints(snapshots: readonly HealthSnapshot[]): DetailChartPoint[] {
  return snapshots.slice(-CHART_POINT_LIMIT).map((s) => ({
    time: timeText(s.checked_at, 'MMM dd HH:mm'),
    shortTime: timeText(s.checked_at, 'HH:mm'),
    connections: s.active_connections ?? 0,
    db_size: s.db_size_mb ?? 0,
    tables: s.table_count ?? 0,
    maxConn: s.max_connections ?? DEFAULT_MAX_CONNECTIONS,
  }));
}

const CSV_COLUMNS = [
  'checked_at',
  'status',
  'db_size_mb',
  'active_connections',
  'max_connections',
  'table_count',
  'edge_function_count',
  'warnings',
] as const;

/** The CSV report of an oldest-first snapshot list; every line ends with a line feed. */
export function snapshotsCsv(snapshots: readonly HealthSnapshot[]): string {
  const lines = [CSV_COLUMNS.join(',')];
  for (const s of snapshots) {
    const values: unknown[] = CSV_COLUMNS.map((column) =>
      column === 'warnings' ? (s.warnings ?? []).join('; ') : s[column],
    );
    lines.push(values.map(csvField).join(','));
  }
  return lines.map((line) => `${line}\n`).join('');
}

/** The JSON report: every snapshot, oldest first, two-space indent. */
export function snapshotsJson(snapshots: readonly HealthSnapshot[]): string {
  return JSON.stringify(snapshots, null, 2);
}

// Characters a file system or the download prompt would refuse or read as a folder.
const FILE_NAME_UNSAFE = /[/\\:*?"<>|\p{Cc}]/gu;

/** "health-report-" and the project's name (its id without one), safe as a file name. */
export function reportFileStem(name: string | null | undefined, projectId: string): string {
  const label = name && name.trim() !== '' ? name : projectId;
  return `health-report-${label.replace(FILE_NAME_UNSAFE, '-')}`;
}
