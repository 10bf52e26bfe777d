import { formatDistance } from 'date-fns';

export type TimeInput = Date | string | number | null | undefined;

function toDate(value: TimeInput): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/**
 * Time relative to now with a suffix: "5 minutes ago", "in 2 days". With `withoutAbout` the
 * date-fns hedge word is dropped ("about 1 hour ago" → "1 hour ago"). Unreadable input → "—".
 */
export function formatRelativeTime(
  value: TimeInput,
  options: { now?: Date; withoutAbout?: boolean } = {},
): string {
  const date = toDate(value);
  if (!date) return '—';
  const text = formatDistance(date, options.now ?? new Date(), { addSuffix: true });
  return options.withoutAbout ? text.replace(/^about /, '') : text;
}

/**
 * Compact age for cards: under a minute "just now", then whole minutes "12m ago", hours
 * "3h ago" and days "2d ago", each rounded down. A time in the future counts as just now.
 */
export function formatCompactAge(value: TimeInput, now: Date = new Date()): string {
  const date = toDate(value);
  if (!date) return '—';
  const seconds = Math.max(0, (now.getTime() - date.getTime()) / 1000);
  if (seconds < 60) return 'just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
