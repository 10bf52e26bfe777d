import { describe, expect, it } from 'vitest';
import { cardSubtitle } from './cardText';
import { statItems, supabaseStatsFromCache } from './stats';
import {
  DEFAULT_FILTERS,
  emptyState,
  visibleProjects,
  type ProjectFilters,
} from './visibleProjects';

const projects = [
  { id: '1', name: 'beta shop', db_provider: 'neon', created_at: '2026-03-01T10:00:00Z' },
  { id: '2', name: 'Alpha', db_provider: 'mysql', created_at: '2026-01-01T10:00:00Z' },
  {
    id: '3',
    name: 'Gamma Shop',
    db_provider: 'custom_postgres',
    created_at: '2026-05-01T10:00:00Z',
  },
  { id: '4', name: 'alpha two', db_provider: 'supabase', created_at: '2026-02-01T10:00:00Z' },
];

const ids = (filters: Partial<ProjectFilters>) =>
  visibleProjects(projects, { ...DEFAULT_FILTERS, ...filters }).map((p) => p.id);

describe('visible projects', () => {
  it.each<[string, Partial<ProjectFilters>, string[]]>([
    ['newest first by default', {}, ['3', '1', '4', '2']],
    ['oldest first', { sort: 'oldest' }, ['2', '4', '1', '3']],
    // Locale order: upper and lower case names interleave instead of all capitals first.
    ['name in locale order', { sort: 'name' }, ['2', '4', '1', '3']],
    ['search ignores case', { search: 'SHOP' }, ['3', '1']],
    ['platform filter is exact', { platform: 'neon' }, ['1']],
    ['custom postgres is its own platform', { platform: 'custom_postgres' }, ['3']],
    ['search and platform together', { search: 'alpha', platform: 'mysql' }, ['2']],
    ['nothing matches', { search: 'zzz' }, []],
  ])('%s', (_, filters, expected) => {
    expect(ids(filters)).toEqual(expected);
  });

  it('leaves the loaded list untouched', () => {
    const before = projects.map((p) => p.id);
    ids({ sort: 'name' });
    expect(projects.map((p) => p.id)).toEqual(before);
  });

  it('tells "no projects" from "no results", and a failed read counts as no results', () => {
    expect(emptyState([], 0)).toBe('no-projects');
    expect(emptyState(projects, 0)).toBe('no-results');
    expect(emptyState(undefined, 0)).toBe('no-results');
    expect(emptyState(projects, 2)).toBeNull();
  });
});

describe('card statistics', () => {
  const shown = (kind: string | null, answer: unknown, loading = false) =>
    statItems(kind, answer, loading)?.map((i) => `${i.value ?? '...'}${i.word}`) ?? null;

  it.each<[string | null, unknown, string[] | null]>([
    ['supabase', { table_count: 7, user_count: 3 }, ['7 Tables', '3 Users']],
    [null, { table_count: 2, user_count: 0 }, ['2 Tables', '0 Users']],
    ['neon', { tables: [{ name: 'a' }, { name: 'b' }], table_count: 99 }, ['2 Tables']],
    ['custom_postgres', { tables: [] }, ['0 Tables']],
    ['firebase', { collection_count: 4, auth_user_count: 12 }, ['4 Collections', '12 Users']],
    ['mongodb', ['users', 'orders', 'logs'], ['3 Collections']],
    ['mysql', [{ name: 't1' }], ['1 Tables']],
    // A failed read has no answer: every number is 0.
    ['firebase', undefined, ['0 Collections', '0 Users']],
    ['mysql', { error: 'x' }, ['0 Tables']],
    ['cockroach', { tables: [1, 2] }, null],
  ])('%s %j', (kind, answer, expected) => {
    expect(shown(kind, answer)).toEqual(expected);
  });

  it('shows "..." while loading', () => {
    expect(shown('supabase', undefined, true)).toEqual(['... Tables', '... Users']);
    expect(shown('mongodb', undefined, true)).toEqual(['... Collections']);
  });

  it('Supabase counts come from the synced schema', () => {
    expect(supabaseStatsFromCache(null)).toEqual({ table_count: 0, user_count: 0 });
    expect(
      supabaseStatsFromCache({ tables: [1, 2, 3], schema_json: { table_count: 5, user_count: 8 } }),
    ).toEqual({ table_count: 5, user_count: 8 });
    expect(supabaseStatsFromCache({ tables: [1, 2, 3], schema_json: {} })).toEqual({
      table_count: 3,
      user_count: 0,
    });
  });
});

describe('card subtitle', () => {
  it.each<[string, object | undefined, string]>([
    ['firebase', { firebase_project_id: 'fb-prod' }, 'fb-prod'],
    ['firebase', undefined, 'Firebase'],
    ['mongodb', { mongodb_database: 'shop' }, 'shop'],
    ['mongodb', {}, 'MongoDB'],
    ['supabase', { supabase_url: 'https://abc.supabase.co' }, 'https://abc.supabase.co'],
    ['custom_postgres', { connection_host: 'postgres://db:5432/shop' }, 'postgres://db:5432/shop'],
    ['mysql', {}, '—'],
  ])('%s', (kind, descriptors, expected) => {
    expect(cardSubtitle({ db_provider: kind }, descriptors)).toBe(expected);
  });
});
