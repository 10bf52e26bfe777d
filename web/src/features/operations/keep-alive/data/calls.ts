import { callService } from '@/backend/callService';
import type { KeepAliveAdminStats, KeepAliveStatus, PingLogEntry } from '../types';

const FUNCTION = 'keep-alive-settings';

interface Answer {
  error?: unknown;
}

/** A bare `error` in an answer fails these two calls, as the status must be trustworthy. */
function checked<T extends Answer>(answer: T): T {
  if (answer && answer.error) throw new Error(String(answer.error));
  return answer;
}

export async function fetchKeepAliveStatus(
  projectId: string,
  signal?: AbortSignal,
): Promise<KeepAliveStatus> {
  const answer = checked(
    await callService<Partial<KeepAliveStatus> & Answer>(
      FUNCTION,
      { action: 'get-status', project_id: projectId },
      { signal },
    ),
  );
  return {
    enabled: answer.enabled === true,
    lastPingStatus: answer.lastPingStatus ?? 'pending',
    lastPingedAt: answer.lastPingedAt ?? null,
  };
}

export async function toggleKeepAlive(projectId: string, enabled: boolean): Promise<void> {
  checked(
    await callService<Answer>(FUNCTION, { action: 'toggle', project_id: projectId, enabled }),
  );
}

export async function fetchKeepAliveHistory(
  projectId: string,
  signal?: AbortSignal,
): Promise<PingLogEntry[]> {
  const answer = await callService<{ logs?: PingLogEntry[] }>(
    FUNCTION,
    { action: 'get-history', project_id: projectId },
    { signal },
  );
  return Array.isArray(answer?.logs) ? answer.logs : [];
}

export function fetchKeepAliveAdminStats(signal?: AbortSignal): Promise<KeepAliveAdminStats> {
  return callService<KeepAliveAdminStats>(FUNCTION, { action: 'get-admin-stats' }, { signal });
}
