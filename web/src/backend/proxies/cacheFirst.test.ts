import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { callService } from '@/backend/callService';
import { cacheKey, writeCache } from '@/backend/dashboardCache';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { fetchFirebaseDatabases, fetchFirebaseProjectStats } from './firebase';
import { fetchMysqlTables } from './mysql';
import { fetchNeonSchema } from './neon';
import { onSchemaSynced, readSchemaCache } from './schemaCache';
import { callProjectProxy } from './shared';
import { fetchSupabaseSchema } from './supabase';
import { stubRest } from './testSupport';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

const called = vi.mocked(callService);

function row(schemaJson: unknown, extra: Record<string, unknown> = {}) {
  return { tables: [], schema_json: schemaJson, last_synced_at: null, ...extra };
}

/** The names of the server functions called, in order, with their action when there is one. */
function calls(): string[] {
  return called.mock.calls.map(([name, body]) => {
    const action = (body as { action?: string } | undefined)?.action;
    return action ? `${name}:${action}` : name;
  });
}

beforeEach(() => {
  localStorage.clear();
  called.mockReset();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('readSchemaCache', () => {
  it.each([
    ['schema_json tables win, even when empty', row({ tables: [] }, { tables: ['old'] }), []],
    ['row tables when schema_json has no tables key', row({}, { tables: ['a', 'b'] }), ['a', 'b']],
    ['empty list when neither holds tables', row(null, { tables: null }), []],
  ])('%s', async (_case, cacheRow, tables) => {
    stubRest({ schemaCache: [[cacheRow]] });
    const record = await readSchemaCache('p-read');
    expect(record?.tables).toEqual(tables);
    expect(record?.schema_json).toEqual(expect.any(Object));
  });

  it('asks for one project row and keeps a local copy for the cache-status card', async () => {
    const rest = stubRest({
      schemaCache: [[row({ tables: ['t'] }, { last_synced_at: '2026-12-15T08:00:00Z' })]],
    });
    await readSchemaCache('p-copy');
    const url = rest.requests[0];
    expect(url.searchParams.get('db_connection_id')).toBe('eq.p-copy');
    expect(url.searchParams.get('select')).toBe('tables,schema_json,last_synced_at');
    const stored = JSON.parse(localStorage.getItem('dbc_db_schema_cache_p-copy') ?? 'null');
    expect(stored.data).toEqual({
      tables: ['t'],
      schema_json: { tables: ['t'] },
      last_synced_at: '2026-12-15T08:00:00Z',
    });
  });

  it('reads asked for together go out as one request and each gets its own row', async () => {
    const rest = stubRest({
      schemaCache: [
        [
          row({ tables: ['a'] }, { db_connection_id: 'p-one' }),
          row({ tables: ['b'] }, { db_connection_id: 'p-two' }),
        ],
      ],
    });
    const [one, two, none, again] = await Promise.all([
      readSchemaCache('p-one'),
      readSchemaCache('p-two'),
      readSchemaCache('p-none'),
      readSchemaCache('p-one'),
    ]);
    expect([one?.tables, two?.tables, none, again?.tables]).toEqual([['a'], ['b'], null, ['a']]);
    expect(rest.requests).toHaveLength(1);
    expect(rest.requests[0].searchParams.get('db_connection_id')).toBe('in.(p-one,p-two,p-none)');
  });

  it('a failed batch read fails every read that waited on it', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{"message":"down"}', { status: 500 })),
    );
    const reads = await Promise.allSettled([readSchemaCache('p-a'), readSchemaCache('p-b')]);
    expect(reads.map((r) => r.status)).toEqual(['rejected', 'rejected']);
  });

  it('gives null when the project has no row', async () => {
    stubRest({ schemaCache: [[]] });
    expect(await readSchemaCache('p-none')).toBeNull();
  });
});

describe('cache-first reads', () => {
  it('without a cache row syncs exactly once, then asks live', async () => {
    const rest = stubRest({ schemaCache: [[], []] });
    called.mockImplementation(async (name) =>
      name === 'fetch-neon-schema'
        ? { tables: [{ name: 'orders', type: 'BASE TABLE', row_count: 3 }] }
        : {},
    );
    const schema = await fetchNeonSchema('p-neon');
    expect(calls()).toEqual(['schema-sync', 'fetch-neon-schema:fetch-schema']);
    expect(called.mock.calls[0][1]).toEqual({ project_id: 'p-neon' });
    expect(rest.cacheReads()).toBe(2);
    expect(schema).toMatchObject({ table_count: 1, view_count: 0 });
  });

  it('answers from the cache without a sync when the row holds what is needed', async () => {
    stubRest({
      schemaCache: [
        [
          row(
            {
              tables: [
                { name: 'a', type: 'BASE TABLE' },
                { name: 'v', type: 'VIEW' },
              ],
            },
            { last_synced_at: '2026-12-15T08:00:00Z' },
          ),
        ],
      ],
    });
    const schema = await fetchNeonSchema('p-cached');
    expect(called).not.toHaveBeenCalled();
    expect(schema).toEqual({
      tables: [
        { name: 'a', type: 'BASE TABLE' },
        { name: 'v', type: 'VIEW' },
      ],
      table_count: 1,
      view_count: 1,
      cached_at: '2026-12-15T08:00:00Z',
    });
  });

  it('an empty MySQL list is not trusted before the sync but is after it', async () => {
    stubRest({ schemaCache: [[row({ tables: [] })], [row({ tables: [] })]] });
    called.mockResolvedValue({});
    expect(await fetchMysqlTables('p-mysql-empty')).toEqual([]);
    expect(calls()).toEqual(['schema-sync']);
  });

  it('a failing sync is ignored and the read goes on to the live call', async () => {
    stubRest({ schemaCache: [[]] });
    called.mockImplementation(async (name) => {
      if (name === 'schema-sync') throw new EdgeFunctionError('down', 'ERR-x', 502, name);
      return { tables: ['t1'] };
    });
    expect(await fetchMysqlTables('p-mysql-live')).toEqual(['t1']);
    expect(calls()).toEqual(['schema-sync', 'project-proxy:mysql-get-tables']);
  });

  it('tells the listeners about a finished background sync, never about a failed one', async () => {
    const heard: string[] = [];
    const stop = onSchemaSynced((id) => heard.push(id));
    stubRest({ schemaCache: [[], []] });
    called.mockResolvedValueOnce({}).mockResolvedValueOnce({ tables: ['t1'] });
    await fetchMysqlTables('p-heard');
    expect(heard).toEqual(['p-heard']);

    stubRest({ schemaCache: [[]] });
    called.mockImplementation(async (name) => {
      if (name === 'schema-sync') throw new EdgeFunctionError('down', 'ERR-x', 502, name);
      return { tables: ['t1'] };
    });
    await fetchMysqlTables('p-failed');
    stop();
    called.mockResolvedValue({ tables: [] });
    stubRest({ schemaCache: [[], []] });
    await fetchMysqlTables('p-after-stop');
    expect(heard).toEqual(['p-heard']);
  });

  it('Firebase statistics: a cached zero count waits for the sync, then stands', async () => {
    stubRest({
      schemaCache: [
        [row({ collection_count: 0, auth_user_count: 2 })],
        [row({ collection_count: 0, auth_user_count: 2 })],
      ],
    });
    called.mockResolvedValue({});
    const stats = await fetchFirebaseProjectStats('p-fb-zero');
    expect(calls()).toEqual(['schema-sync']);
    expect(stats).toEqual({
      collection_count: 0,
      total_documents: 0,
      auth_user_count: 2,
      databases: ['(default)'],
      database_id: '(default)',
      firebase_project_id: '',
    });
  });

  it('Firebase statistics count collections of the default database when no count is cached', async () => {
    stubRest({
      schemaCache: [
        [
          row({
            database_id: 'main',
            collectionsByDatabase: { main: [{ name: 'a' }, { name: 'b' }] },
            firebase_project_id: 'fb-1',
          }),
        ],
      ],
    });
    const stats = await fetchFirebaseProjectStats('p-fb-count');
    expect(called).not.toHaveBeenCalled();
    expect(stats).toMatchObject({ collection_count: 2, database_id: 'main', databases: ['main'] });
  });

  it('a failing live read serves the stored answer, else the fallback', async () => {
    stubRest({ schemaCache: [[]] });
    called.mockImplementation(async (name) =>
      name === 'firebase-proxy' ? { error: 'Service account required' } : {},
    );
    expect(await fetchFirebaseDatabases('p-fb-db')).toEqual({ databases: [], count: 0 });

    const stored = { databases: [{ id: 'x', name: 'x' }], count: 1 };
    localStorage.setItem(
      'dbc_firebase_databases_p-fb-db',
      JSON.stringify({ data: stored, timestamp: Date.now() }),
    );
    expect(await fetchFirebaseDatabases('p-fb-db')).toEqual(stored);
  });

  it('Supabase counts never go live: no row after the sync gives zeros', async () => {
    stubRest({ schemaCache: [[]] });
    called.mockResolvedValue({});
    const schema = await fetchSupabaseSchema('p-supa');
    expect(calls()).toEqual(['schema-sync']);
    expect(schema).toMatchObject({ table_count: 0, user_count: 0, bucket_count: 0 });
  });

  it('reads without a project id serve the fallback', async () => {
    const rest = stubRest({});
    expect(await fetchNeonSchema(undefined)).toMatchObject({ tables: [], table_count: 0 });
    expect(rest.requests).toHaveLength(0);
    expect(called).not.toHaveBeenCalled();
  });
});

describe('callProjectProxy', () => {
  it('leaves empty optional fields out and keeps zero offsets', async () => {
    called.mockResolvedValue({ data: [], count: 0 });
    await callProjectProxy({
      project_id: 'p1',
      action: 'table-data',
      table: 'orders',
      offset: 0,
      limit: 25,
      search: '',
      search_column: undefined,
      search_columns: [],
    });
    expect(called.mock.calls[0][1]).toEqual({
      project_id: 'p1',
      action: 'table-data',
      table: 'orders',
      offset: 0,
      limit: 25,
    });
  });
});

describe('cancelled cache-first reads', () => {
  it('start no sync and serve no stored copy once the reader has gone', async () => {
    writeCache(cacheKey('neon_schema', 'p-gone'), { tables: [], table_count: 7 });
    // The cache read hangs until the request is aborted, as a slow network would.
    vi.stubGlobal(
      'fetch',
      vi.fn(
        (_input: RequestInfo | URL, init?: RequestInit) =>
          new Promise<Response>((_resolve, reject) =>
            init?.signal?.addEventListener('abort', () =>
              reject(new DOMException('aborted', 'AbortError')),
            ),
          ),
      ),
    );
    const reader = new AbortController();
    const read = fetchNeonSchema('p-gone', reader.signal);
    await new Promise((resolve) => setTimeout(resolve, 0));
    reader.abort();

    await expect(read).rejects.toThrow();
    expect(calls()).toEqual([]);
  });

  it("hand the reader's signal to the sync and the live read", async () => {
    stubRest({ schemaCache: [[], []] });
    called.mockImplementation(async (name) => (name === 'fetch-neon-schema' ? { tables: [] } : {}));
    const reader = new AbortController();
    await fetchNeonSchema('p-signal', reader.signal);
    expect(calls()).toEqual(['schema-sync', 'fetch-neon-schema:fetch-schema']);
    for (const [, , options] of called.mock.calls) expect(options?.signal).toBe(reader.signal);
  });
});
