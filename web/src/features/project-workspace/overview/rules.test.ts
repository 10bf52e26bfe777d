import { describe, expect, it } from 'vitest';
import type { SchemaCacheRecord } from '@/backend/proxies';
import { mysqlCounts, preferCached } from './dashboards';
import {
  HOUR_MS,
  cacheStatus,
  connectionInsights,
  queryKind,
  schemaHealthChecks,
  topTables,
} from './rules';

const NOW = Date.parse('2026-12-15T12:00:00Z');
const hoursAgo = (h: number) => new Date(NOW - h * HOUR_MS).toISOString();

function record(
  json: Record<string, unknown>,
  lastSynced: string | null = null,
): SchemaCacheRecord {
  return {
    tables: Array.isArray(json.tables) ? json.tables : [],
    schema_json: json,
    last_synced_at: lastSynced,
  };
}

describe('connection insights', () => {
  it('2 errors in 10 rows is degraded with a 20% error rate', () => {
    const logs = Array.from({ length: 10 }, (_, i) => ({
      status: i < 2 ? 'error' : 'success',
      execution_time_ms: i < 2 ? null : i === 9 ? 0 : 10 + i,
      created_at: hoursAgo(i),
    }));
    const insight = connectionInsights(logs, null);
    expect(insight.stability).toBe('degraded');
    expect(Math.round(insight.errorRate * 100)).toBe(20);
    // Zero times and failed queries stay out of the average: (12+…+18)/7 = 15.
    expect(insight.avgQueryMs).toBe(15);
    expect(insight.lastConnected).toBe(hoursAgo(0));
  });

  it.each([
    [0, 'stable'],
    [0.09, 'stable'],
    [0.1, 'degraded'],
    [0.29, 'degraded'],
    [0.3, 'unstable'],
  ])('error rate %s → %s', (rate, stability) => {
    const errors = Math.round(rate * 100);
    const logs = Array.from({ length: 100 }, (_, i) => ({
      status: i < errors ? 'error' : 'success',
      execution_time_ms: 5,
      created_at: hoursAgo(1),
    }));
    expect(connectionInsights(logs, null).stability).toBe(stability);
  });

  it('without logs: stable, no average, last connected from the newest successful sync', () => {
    expect(connectionInsights([], hoursAgo(2))).toEqual({
      avgQueryMs: null,
      lastConnected: hoursAgo(2),
      errorRate: 0,
      stability: 'stable',
      total: 0,
    });
  });
});

describe('cache status', () => {
  it.each([
    ['synced 1 hour ago', record({ tables: ['a'] }, hoursAgo(1)), false, 'Active'],
    ['synced 3 hours ago', record({ tables: ['a'] }, hoursAgo(3)), false, 'Stale'],
    ['never synced', record({ tables: ['a'] }), false, 'Stale'],
    ['an empty server cache with a local copy', record({ tables: [] }), true, 'Local Only'],
    ['nothing anywhere', null, false, 'Empty'],
  ])('%s → %s', (_case, rec, local, state) => {
    expect(cacheStatus(rec, local, [], NOW).state).toBe(state);
  });

  it('counts success and completed runs; 100% without runs', () => {
    expect(cacheStatus(null, false, ['success', 'completed', 'error'], NOW).successRate).toBe(67);
    expect(cacheStatus(null, false, [], NOW).successRate).toBe(100);
  });
});

describe('schema health', () => {
  const columns = {
    users: [
      { column_name: 'ID', column_default: 'gen_random_uuid()' },
      { column_name: 'updated_at' },
    ],
    logs: [{ column_name: 'message' }],
  };

  it('reports tables, IDs, timestamps, defaults and freshness in order', () => {
    const checks = schemaHealthChecks(
      record({ tables: ['users', 'logs'], columnsByTable: columns }, hoursAgo(3)),
      NOW,
    );
    expect(checks.map((c) => [c.status, c.label, c.detail])).toEqual([
      ['pass', 'Table structure detected', '2 tables found in schema'],
      ['warn', 'Missing ID in 1 table', '1/2 tables have ID columns'],
      [
        'warn',
        'Missing updated_at in 1 table',
        'Consider adding timestamp columns for audit trails',
      ],
      ['pass', 'Defaults set correctly', '1 table have default values'],
      ['pass', 'Schema is fresh', 'Last synced 3h ago'],
    ]);
  });

  it('counts views apart from tables, in the count and in the column checks', () => {
    const table = (name: string) => ({ name, type: 'BASE TABLE', row_count: 1 });
    const withId = [{ column_name: 'id' }, { column_name: 'updated_at' }];
    const checks = schemaHealthChecks(
      record(
        {
          tables: [table('a'), table('b'), table('c'), table('d'), { name: 'v', type: 'VIEW' }],
          columnsByTable: { a: withId, b: withId, c: withId, d: withId, v: [{ column_name: 'x' }] },
        },
        hoursAgo(1),
      ),
      NOW,
    );
    expect(checks.map((c) => [c.label, c.detail]).slice(0, 3)).toEqual([
      ['Table structure detected', '4 tables found in schema'],
      ['IDs properly configured', 'All tables have primary ID columns'],
      ['Timestamps configured', 'All tables have update tracking columns'],
    ]);
  });

  it.each([
    [0, 'pass', 'Last synced less than an hour ago'],
    [5, 'warn', 'Last synced 5h ago — consider refreshing'],
  ])('synced %sh ago → %s', (hours, status, detail) => {
    const checks = schemaHealthChecks(record({ tables: [] }, hoursAgo(hours + 0.5)), NOW);
    expect(checks.at(-1)).toMatchObject({ status, detail });
    expect(checks[0]).toMatchObject({ status: 'warn', label: 'No tables detected' });
    expect(checks[1]).toMatchObject({ status: 'info', label: 'Column details not cached' });
  });

  it('has no checks without a record', () => {
    expect(schemaHealthChecks(null, NOW)).toEqual([]);
  });
});

describe('recent query kinds', () => {
  it.each([
    ['  select * from t', 'SELECT'],
    ['INSERT INTO t', 'INSERT'],
    ['truncate t', 'TRUNCATE'],
    ['WITH x AS (select 1) select * from x', 'QUERY'],
    [null, 'QUERY'],
  ])('%j → %s', (query, kind) => {
    expect(queryKind(query)).toBe(kind);
  });
});

describe('top tables', () => {
  it('keeps 8 entries, queried ones first (newest first), then by name', () => {
    const tables = [
      'zeta',
      { name: 'orders', row_count: 12 },
      { table_name: 'alpha', count: 3 },
      { document_count: 4 },
      'beta',
      'users',
      'gamma',
      'delta',
      'epsilon',
      'not_in_top_eight',
    ];
    const logs = [
      { query: 'SELECT * FROM "USERS"', created_at: hoursAgo(1) },
      { query: 'select * from orders', created_at: hoursAgo(2) },
      { query: 'select * from not_in_top_eight', created_at: hoursAgo(0) },
    ];
    const top = topTables(record({ tables }), logs);
    expect(top.map((t) => t.name)).toEqual([
      'users',
      'orders',
      'alpha',
      'beta',
      'delta',
      'epsilon',
      'gamma',
      'zeta',
    ]);
    expect(top[1]).toEqual({ name: 'orders', rowCount: 12, lastQueried: hoursAgo(2) });
    expect(top[2].rowCount).toBe(3);
  });
});

describe('dashboard pieces', () => {
  it('tiles prefer a cached count above zero, else the live one', () => {
    expect(preferCached(4, 9)).toBe(4);
    expect(preferCached(0, 9)).toBe(9);
    expect(preferCached(undefined, undefined)).toBe(0);
  });

  it('MySQL tiles count views by type and plain names as tables', () => {
    expect(
      mysqlCounts(['a', { name: 'b', type: 'BASE TABLE' }, { name: 'v', type: 'VIEW' }]),
    ).toEqual({
      tables: 2,
      views: 1,
    });
  });
});
