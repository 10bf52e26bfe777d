import { backend } from '@/backend/client';
import { callProjectProxy, isObject } from '@/backend/proxies/shared';
import type { FunctionLogRecord, LogEntry } from './types';

/** The workspace view never reads more than this many entries. */
export const WORKSPACE_LOG_LIMIT = 500;

/** The newest entries of `project_logs`; row-level access decides which projects are visible. */
export async function fetchWorkspaceLogs(
  projectFilter: string,
  signal?: AbortSignal,
): Promise<LogEntry[]> {
  let query = backend
    .from('project_logs')
    .select('*')
    .order('created_at', { ascending: false })
    .limit(WORKSPACE_LOG_LIMIT);
  if (projectFilter !== 'all') query = query.eq('project_id', projectFilter);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query;
  if (error) throw error;
  return (data ?? []) as LogEntry[];
}

function listOf<T>(answer: unknown): T[] {
  return isObject(answer) && Array.isArray(answer.logs) ? (answer.logs as T[]) : [];
}

/** The project's own log, newest first as the backend sends it. */
export async function fetchProjectLogs(projectId: string, signal?: AbortSignal) {
  const answer = await callProjectProxy({ project_id: projectId, action: 'logs-center' }, signal);
  return listOf<LogEntry>(answer);
}

/** A server function's log: its records, or the `error` text the backend answered with. */
export interface FunctionLogAnswer {
  logs: FunctionLogRecord[];
  error: string | null;
}

export async function fetchFunctionLogs(
  projectId: string,
  slug: string,
  signal?: AbortSignal,
): Promise<FunctionLogAnswer> {
  const answer = await callProjectProxy(
    { project_id: projectId, action: 'edge-function-logs', table: slug },
    signal,
  );
  const error = isObject(answer) && typeof answer.error === 'string' ? answer.error : null;
  return { logs: listOf<FunctionLogRecord>(answer), error };
}
