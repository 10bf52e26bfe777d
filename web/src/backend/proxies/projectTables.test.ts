import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { callService } from '@/backend/callService';
import { resolveMysqlDetails } from './mysql';
import {
  FIREBASE_AUTH_ENTRY,
  fetchProjectTables,
  forgetProjectTables,
  resyncProjectTables,
} from './projectTables';
import { stubRest } from './testSupport';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

const called = vi.mocked(callService);

function cacheRow(tables: unknown[]) {
  return { tables: [], schema_json: { tables }, last_synced_at: null };
}

let projectNumber = 0;
/** A fresh project id per test, so the page-long table memory never carries over. */
function freshProject(): string {
  projectNumber += 1;
  return `p-${projectNumber}`;
}

beforeEach(() => {
  localStorage.clear();
  called.mockReset();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('fetchProjectTables', () => {
  it('takes names from the cache, objects by their name, and drops rpc/ entries', async () => {
    stubRest({
      schemaCache: [[cacheRow(['users', { name: 'orders' }, 'rpc/do_thing', { x: 1 }])]],
    });
    expect(await fetchProjectTables(freshProject())).toEqual(['users', 'orders']);
    expect(called).not.toHaveBeenCalled();
  });

  it('puts the Firebase auth entry first, once', async () => {
    stubRest({ schemaCache: [[cacheRow(['posts'])]] });
    expect(await fetchProjectTables(freshProject(), true, true)).toEqual([
      FIREBASE_AUTH_ENTRY,
      'posts',
    ]);

    stubRest({ schemaCache: [[cacheRow(['posts', FIREBASE_AUTH_ENTRY])]] });
    expect(await fetchProjectTables(freshProject(), true, true)).toEqual([
      'posts',
      FIREBASE_AUTH_ENTRY,
    ]);
  });

  it('remembers a list for 60 seconds per project', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const id = freshProject();
    const rest = stubRest({ schemaCache: [[cacheRow(['a'])], [cacheRow(['a', 'b'])]] });
    expect(await fetchProjectTables(id)).toEqual(['a']);
    vi.advanceTimersByTime(59_000);
    expect(await fetchProjectTables(id)).toEqual(['a']);
    expect(rest.cacheReads()).toBe(1);
    vi.advanceTimersByTime(1_000);
    expect(await fetchProjectTables(id)).toEqual(['a', 'b']);
  });

  it('forget and resync drop the memory; a failed resync keeps it', async () => {
    const id = freshProject();
    const rest = stubRest({ schemaCache: [[cacheRow(['a'])], [cacheRow(['a', 'b'])]] });
    await fetchProjectTables(id);

    called.mockRejectedValueOnce(new Error('sync failed'));
    await expect(resyncProjectTables(id)).rejects.toThrow('sync failed');
    expect(await fetchProjectTables(id)).toEqual(['a']);
    expect(rest.cacheReads()).toBe(1);

    called.mockResolvedValueOnce({});
    await resyncProjectTables(id);
    expect(await fetchProjectTables(id)).toEqual(['a', 'b']);

    forgetProjectTables(id);
    await fetchProjectTables(id);
    expect(rest.cacheReads()).toBe(3);
  });

  // Without a cache row even after one sync, the live source depends on the project's kind.
  it.each([
    [
      'Firebase',
      [true, true, false, null],
      'firebase-proxy',
      { collections: [{ name: 'posts' }] },
      [FIREBASE_AUTH_ENTRY, 'posts'],
    ],
    [
      'MongoDB',
      [false, false, true, { db_provider: 'mongodb' }],
      'project-proxy',
      { collections: ['logs'] },
      ['logs'],
    ],
    [
      'MySQL',
      [false, false, false, { db_provider: 'mysql' }],
      'project-proxy',
      { tables: ['items'] },
      ['items'],
    ],
    [
      'Neon',
      [true, false, false, { db_provider: 'neon' }],
      'fetch-neon-schema',
      { tables: [{ name: 'orders', type: 'BASE TABLE' }] },
      ['orders'],
    ],
    [
      'anything else',
      [false, false, false, null],
      'project-proxy',
      { tables: ['t', 'rpc/fn'] },
      ['t'],
    ],
  ] as const)('%s: syncs once, then asks live', async (_kind, args, service, answer, tables) => {
    stubRest({ schemaCache: [[], []] });
    called.mockImplementation(async (name) => (name === 'schema-sync' ? {} : answer));
    const id = freshProject();
    const [via, isFirebase, isMongo, project] = args;
    expect(await fetchProjectTables(id, via, isFirebase, isMongo, project)).toEqual(tables);
    expect(called.mock.calls.map(([name]) => name)).toEqual(['schema-sync', service]);
    expect(called.mock.calls[1][1]).toMatchObject({ project_id: id });
  });

  it('a failure logs, gives an empty list and is not remembered', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    stubRest({ schemaCache: [[], []] });
    called.mockImplementation(async (name) => {
      if (name === 'schema-sync') return {};
      throw new Error('proxy down');
    });
    const id = freshProject();
    expect(await fetchProjectTables(id)).toEqual([]);
    expect(error).toHaveBeenCalledWith('Failed to fetch tables for project', id, expect.any(Error));

    called.mockImplementation(async () => ({ tables: ['back'] }));
    expect(await fetchProjectTables(id)).toEqual(['back']);
  });
});

describe('resolveMysqlDetails', () => {
  const complete = {
    mysql_host: 'db.local',
    mysql_port: 3307,
    mysql_user: 'app',
    mysql_database: 'shop',
  };

  it('uses a loaded project that carries the details without reading', async () => {
    const rest = stubRest({});
    expect(await resolveMysqlDetails('p1', complete)).toEqual({
      host: 'db.local',
      port: 3307,
      user: 'app',
      password: '',
      database: 'shop',
    });
    expect(rest.requests).toHaveLength(0);
  });

  it('reads the project row when the loaded project lacks them, never asking for the password', async () => {
    const rest = stubRest({ projects: [{ ...complete, mysql_port: null }] });
    expect(await resolveMysqlDetails('p1', { name: 'x' } as object)).toMatchObject({
      host: 'db.local',
      port: 3306,
    });
    expect(rest.requests[0].searchParams.get('id')).toBe('eq.p1');
    expect(rest.requests[0].searchParams.get('select')).not.toContain('password');
  });

  it.each([
    ['no row', [], 'Project not found'],
    [
      'a row without a host',
      [{ ...complete, mysql_host: '' }],
      'MySQL connection details are missing for this project',
    ],
  ])('fails for %s', async (_case, rows, message) => {
    stubRest({ projects: rows });
    await expect(resolveMysqlDetails('p1', null)).rejects.toThrow(message);
  });
});
