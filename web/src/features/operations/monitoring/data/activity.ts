import { backend } from '@/backend/client';
import { rowsOrNone } from '@/backend/rowsOrNone';
import type {
  ActivitySources,
  NotificationRow,
  ProjectLogRow,
  QueryLogRow,
  SyncJobRow,
} from '../activityStream';

interface TableRead {
  table: string;
  columns: string;
  orderBy: string;
  limit: number;
  /** The column that holds the project id. */
  projectColumn: string;
}

const READS = {
  syncJobs: {
    table: 'schema_sync_jobs',
    columns: 'id,status,error,started_at,completed_at',
    orderBy: 'started_at',
    limit: 15,
    projectColumn: 'db_connection_id',
  },
  queryLogs: {
    table: 'db_query_logs',
    columns: 'id,query,status,execution_time_ms,created_at',
    orderBy: 'created_at',
    limit: 15,
    projectColumn: 'db_connection_id',
  },
  projectLogs: {
    table: 'project_logs',
    columns: 'id,level,source,message,metadata,created_at',
    orderBy: 'created_at',
    limit: 20,
    projectColumn: 'project_id',
  },
  notifications: {
    table: 'notifications',
    columns: 'id,title,message,notification_type,created_at',
    orderBy: 'created_at',
    limit: 20,
    projectColumn: 'project_id',
  },
} satisfies Record<keyof ActivitySources, TableRead>;

/** Newest rows first; without a project the backend's row rules decide what is visible. */
function newestRows<T>(read: TableRead, projectId: string | undefined, signal?: AbortSignal) {
  const all = backend.from(read.table).select(read.columns);
  const scoped = projectId ? all.eq(read.projectColumn, projectId) : all;
  const newest = scoped.order(read.orderBy, { ascending: false }).limit(read.limit);
  return rowsOrNone<T>(signal ? newest.abortSignal(signal) : newest);
}

/** The four tables the activity feed merges; a table that cannot be read adds no rows. */
export async function fetchActivitySources(
  projectId: string | undefined,
  signal?: AbortSignal,
): Promise<ActivitySources> {
  const [syncJobs, queryLogs, projectLogs, notifications] = await Promise.all([
    newestRows<SyncJobRow>(READS.syncJobs, projectId, signal),
    newestRows<QueryLogRow>(READS.queryLogs, projectId, signal),
    newestRows<ProjectLogRow>(READS.projectLogs, projectId, signal),
    newestRows<NotificationRow>(READS.notifications, projectId, signal),
  ]);
  return { syncJobs, queryLogs, projectLogs, notifications };
}
