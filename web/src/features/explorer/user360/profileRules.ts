import { format } from 'date-fns';
import type { Entity, Row } from './data/types';

const EMPTY = '—';

function text(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const s = String(value);
  return s === '' ? null : s;
}

function metadata(user: Row, field: string): unknown {
  const meta = user.user_metadata;
  return meta && typeof meta === 'object' ? (meta as Row)[field] : undefined;
}

/**
 * The name a profile shows: the configured display column; without one the e-mail, the
 * metadata's full name, the phone, and last the key the page was opened with.
 */
export function displayName(
  user: Row,
  entity: Pick<Entity, 'display_column'> | null | undefined,
  userPk: string,
): string | null {
  if (entity?.display_column) return text(user[entity.display_column]);
  return text(user.email) ?? text(metadata(user, 'full_name')) ?? text(user.phone) ?? text(userPk);
}

/** The picture of a profile: the configured avatar column, else the metadata's avatar. */
export function avatarUrl(
  user: Row,
  entity: Pick<Entity, 'avatar_column'> | null | undefined,
): string | null {
  if (entity?.avatar_column) return text(user[entity.avatar_column]);
  return text(metadata(user, 'avatar_url'));
}

/** The first character of a name in upper case, "?" without a name. */
export function initial(name: string | null | undefined): string {
  const first = name ? Array.from(name)[0] : undefined;
  return first ? first.toUpperCase() : '?';
}

// Column names that hold credentials; their values are never shown or printed.
const SENSITIVE_WORDS = ['password', 'token', 'secret', 'hash'];

export function isSensitiveField(name: string): boolean {
  const lower = name.toLowerCase();
  return SENSITIVE_WORDS.some((word) => lower.includes(word));
}

/** A row without its credential columns. */
export function withoutSensitive(row: Row): Row {
  return Object.fromEntries(Object.entries(row).filter(([name]) => !isSensitiveField(name)));
}

const DATE_START = /^\d{4}-\d{2}-\d{2}/;

/** A value as the profile shows it: "—", Yes/No, compact JSON, a readable date-time, or text. */
export function formatValue(value: unknown): string {
  if (value === null || value === undefined) return EMPTY;
  if (typeof value === 'boolean') return value ? 'Yes' : 'No';
  if (typeof value === 'object') return JSON.stringify(value);
  const s = String(value);
  if (DATE_START.test(s)) {
    const date = new Date(s);
    return Number.isNaN(date.getTime()) ? s : format(date, 'MMM d, yyyy HH:mm');
  }
  return s;
}

/** "January 5, 2025" for a readable date, else null. */
export function joinedDate(value: unknown): string | null {
  const s = text(value);
  if (!s) return null;
  const date = new Date(s);
  return Number.isNaN(date.getTime()) ? null : format(date, 'MMMM d, yyyy');
}

/** A column or table name for reading: underscores as spaces. */
export function spaced(name: string): string {
  return name.replaceAll('_', ' ');
}

/** A related table's tab label: spaced, first letter in upper case. */
export function tabLabel(name: string): string {
  const s = spaced(name);
  return s.charAt(0).toUpperCase() + s.slice(1);
}

export type FieldIcon =
  'mail' | 'person' | 'globe' | 'shield' | 'calendar' | 'key' | 'document' | 'clock';

// First rule that matches wins; "at" counts as a word of the name (created_at, last_sign_in_at).
const ICON_RULES: Array<[FieldIcon, (lower: string, words: string[]) => boolean]> = [
  ['mail', (l) => l.includes('email')],
  ['person', (l) => l.includes('name') || l.includes('user')],
  ['globe', (l) => l.includes('url') || l.includes('website')],
  ['shield', (l) => l.includes('role') || l.includes('permission')],
  [
    'calendar',
    (l, w) =>
      l.includes('date') || l.includes('created') || l.includes('updated') || w.includes('at'),
  ],
  ['key', (l) => l.includes('id') || l.includes('uuid')],
  ['document', (l) => l.includes('file') || l.includes('doc')],
];

export function fieldIcon(name: string): FieldIcon {
  const lower = name.toLowerCase();
  const words = lower.split(/[^a-z0-9]+/);
  return ICON_RULES.find(([, test]) => test(lower, words))?.[0] ?? 'clock';
}

/** A row in one line: its first four shown values joined by " · ". */
export function rowSummary(row: Row): string {
  return Object.values(row)
    .map(formatValue)
    .filter((v) => v !== EMPTY)
    .slice(0, 4)
    .join(' · ');
}

/** The columns of a table drawn from its rows: the first row's names, the first `limit` of them. */
export function leadingColumns(rows: Row[], limit: number): { shown: string[]; hidden: number } {
  const names = rows.length ? Object.keys(rows[0]) : [];
  return { shown: names.slice(0, limit), hidden: Math.max(0, names.length - limit) };
}

/** The number of a related table's rows: the counted total when there is one, else the rows. */
export function relatedCount(
  counts: Record<string, number> | undefined,
  name: string,
  rows: Row[],
): number {
  const counted = counts?.[name];
  return typeof counted === 'number' ? counted : rows.length;
}
