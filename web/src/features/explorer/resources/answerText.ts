import { isObject } from '@/backend/proxies/shared';

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/**
 * The failure an answer reports in its body (`error`, then `detail` and, when asked for,
 * the tried endpoints, each on a new line), or null when it reports none.
 */
export function answerFailure(answer: unknown, withAttempts = false): string | null {
  if (!isObject(answer)) return null;
  const error = text(answer.error);
  if (error === null) return null;
  const lines = [error];
  const detail = text(answer.detail);
  if (detail !== null) lines.push(detail);
  const attempts = isObject(answer.debug) ? answer.debug.attempts : undefined;
  if (withAttempts && attempts !== undefined && attempts !== null) {
    lines.push(`Attempts: ${JSON.stringify(attempts)}`);
  }
  return lines.join('\n');
}
