import { backend } from '@/backend/client';

/** The outcome of the project's last real connection attempt, as the backend recorded it. */
export interface ConnectionStatusRow {
  ok: boolean;
  /** Why the attempt failed, in words a person can act on; never a secret. */
  reason: string | null;
  checked_at: string;
  last_ok_at: string | null;
}

/**
 * online: the last attempt reached the database; unreachable: it did not; unchecked: nothing
 * has tried yet, so nothing is claimed either way.
 */
export type ConnectionState = 'online' | 'unreachable' | 'unchecked';

export function connectionState(row: ConnectionStatusRow | null | undefined): ConnectionState {
  if (!row) return 'unchecked';
  return row.ok ? 'online' : 'unreachable';
}

/** The status tile's word and tone; `linked` is whether the details are stored at all. */
export function statusWord(
  linked: boolean,
  state: ConnectionState,
  onlineWord: string,
): { word: string; tone: 'ok' | 'off' | 'failed' | 'unknown' } {
  if (!linked) return { word: 'Offline', tone: 'off' };
  if (state === 'online') return { word: onlineWord, tone: 'ok' };
  if (state === 'unreachable') return { word: 'Unreachable', tone: 'failed' };
  return { word: 'Not checked', tone: 'unknown' };
}

export async function fetchConnectionStatus(
  projectId: string,
  signal?: AbortSignal,
): Promise<ConnectionStatusRow | null> {
  let read = backend
    .from('project_connection_status')
    .select('ok,reason,checked_at,last_ok_at')
    .eq('project_id', projectId);
  if (signal) read = read.abortSignal(signal);
  const { data, error } = await read.maybeSingle();
  if (error) throw error;
  return (data ?? null) as ConnectionStatusRow | null;
}

/**
 * The "Connection status" row of the insights card: query-log stability only once the database
 * is known to answer; before any attempt (and with no logs either) nothing is claimed.
 */
export function insightStatus(
  state: ConnectionState,
  stability: 'stable' | 'degraded' | 'unstable',
  trackedQueries: number,
): 'unreachable' | 'unchecked' | 'stable' | 'degraded' | 'unstable' {
  if (state === 'unreachable') return 'unreachable';
  if (state === 'unchecked' && trackedQueries === 0) return 'unchecked';
  return stability;
}

/** When the database last answered: the recorded success, else what the logs show. */
export function lastConnected(
  row: ConnectionStatusRow | null | undefined,
  fromLogs: string | null,
): string | null {
  if (row) return row.last_ok_at;
  return fromLogs;
}
