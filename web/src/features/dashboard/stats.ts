import { assertNever, knownProviderKind } from '@/features/projects/providerKinds';

// How each provider kind's statistics read turns into the little "icon number word" items of
// a project card. The reads themselves live in ProjectStats; these rules stay pure for tests.

export type StatIcon = 'tables' | 'users' | 'collections';

export interface StatItem {
  icon: StatIcon;
  /** null while the read is loading ("..." is shown). */
  value: number | null;
  word: string;
  tone?: 'orange' | 'green';
}

export interface SupabaseStats {
  table_count: number;
  user_count: number;
}

/** The parts of a schema cache record the Supabase card counts. */
export interface CachedSchema {
  tables: unknown[];
  schema_json: Record<string, unknown>;
}

function count(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function size(value: unknown): number {
  return Array.isArray(value) ? value.length : 0;
}

/**
 * Supabase counts come from the synced schema alone (no live call): the recorded table count,
 * else the number of cached tables; the recorded user count, else 0. No record counts as none.
 */
export function supabaseStatsFromCache(record: CachedSchema | null | undefined): SupabaseStats {
  const schema = record?.schema_json ?? {};
  return {
    table_count: count(schema.table_count) ?? size(record?.tables),
    user_count: count(schema.user_count) ?? 0,
  };
}

function field(answer: unknown, key: string): unknown {
  return typeof answer === 'object' && answer !== null
    ? (answer as Record<string, unknown>)[key]
    : undefined;
}

/** A number from the answer, 0 when it is absent. */
function numberOf(answer: unknown, key: string): number {
  return count(field(answer, key)) ?? 0;
}

/**
 * The items of a card for a kind and the answer of its read (undefined while loading). An
 * unknown kind has no read and gets null: the card shows a table icon and " ...".
 */
export function statItems(
  kind: string | null | undefined,
  answer: unknown,
  loading: boolean,
): StatItem[] | null {
  const n = (value: () => number) => (loading ? null : value());
  const known = knownProviderKind(kind);
  if (!known) return null;
  switch (known) {
    case 'supabase':
      return [
        { icon: 'tables', value: n(() => numberOf(answer, 'table_count')), word: ' Tables' },
        { icon: 'users', value: n(() => numberOf(answer, 'user_count')), word: ' Users' },
      ];
    case 'neon':
    case 'custom_postgres':
      return [{ icon: 'tables', value: n(() => size(field(answer, 'tables'))), word: ' Tables' }];
    case 'firebase':
      return [
        {
          icon: 'collections',
          value: n(() => numberOf(answer, 'collection_count')),
          word: ' Collections',
          tone: 'orange',
        },
        { icon: 'users', value: n(() => numberOf(answer, 'auth_user_count')), word: ' Users' },
      ];
    case 'mongodb':
      return [
        { icon: 'collections', value: n(() => size(answer)), word: ' Collections', tone: 'green' },
      ];
    case 'mysql':
      return [{ icon: 'tables', value: n(() => size(answer)), word: ' Tables' }];
    default:
      return assertNever(known);
  }
}
