import { callProjectProxy, failOnErrorText, type Json } from '@/backend/proxies';

/** Cache times of the User 360 reads. */
export const USER360_STALE_MS = 5 * 60 * 1000;
export const USER360_KEEP_MS = 30 * 60 * 1000;

/** One User 360 action of `project-proxy`; an `error` text in the answer fails the call. */
export async function callUser360<T>(
  projectId: string,
  action: string,
  payload?: Json,
  signal?: AbortSignal,
): Promise<T> {
  const body = payload
    ? { project_id: projectId, action, payload }
    : { project_id: projectId, action };
  const answer = await callProjectProxy<T>(body, signal);
  return failOnErrorText(answer);
}

/** A refused request (unknown user, bad set-up) answers the same again; others get two more tries. */
export function retryUser360Read(failures: number, error: unknown): boolean {
  const status = (error as { statusCode?: unknown } | null)?.statusCode;
  if (typeof status === 'number' && status >= 400 && status < 500) return false;
  return failures < 2;
}
