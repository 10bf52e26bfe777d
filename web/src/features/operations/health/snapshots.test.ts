import { describe, expect, it } from 'vitest';
import { gradeMeasurement } from './grading';
import {
  buildSnapshot,
  detailChartPoints,
  reportFileStem,
  snapshotsCsv,
  snapshotsJson,
  type HealthSnapshot,
} from './snapshots';

function snapshot(over: Partial<HealthSnapshot>): HealthSnapshot {
  return {
    id: 's1',
    project_id: 'p1',
    user_id: 'u1',
    db_size_mb: 12.5,
    active_connections: 3,
    max_connections: 100,
    table_count: 4,
    edge_function_count: 0,
    status: 'healthy',
    warnings: [],
    raw_metrics: {},
    checked_at: '2026-03-09T14:05:07Z',
    ...over,
  };
}

describe('buildSnapshot', () => {
  it.each([
    ['an empty answer', {}, { db_size_mb: 0, active_connections: null, max_connections: 60 }],
    ['a zero limit', { max_connections: 0 }, { max_connections: 60 }],
    [
      'numbers as text',
      { active_connections: '7', max_connections: '90', db_size_mb: '1.5' },
      { active_connections: 7, max_connections: 90, db_size_mb: 1.5 },
    ],
    ['a count that is not a number', { active_connections: 'n/a' }, { active_connections: null }],
  ])('stores defaults for %s', (_name, measurement, expected) => {
    const built = buildSnapshot('p1', 'u1', measurement, gradeMeasurement(measurement, 'detail'));
    expect(built).toMatchObject({ table_count: 0, edge_function_count: 0, ...expected });
    expect(built.raw_metrics).toBe(measurement);
  });

  it('carries the grade and the whole answer', () => {
    const measurement = { active_connections: 60, max_connections: 60, error: 'Partial read' };
    const built = buildSnapshot('p1', 'u1', measurement, gradeMeasurement(measurement, 'detail'));
    expect(built).toMatchObject({
      project_id: 'p1',
      user_id: 'u1',
      status: 'warning',
      warnings: ['Connections at maximum', 'Partial read'],
    });
  });
});

describe('snapshotsCsv', () => {
  it('writes one line per snapshot with quoted fields and line feeds', () => {
    const csv = snapshotsCsv([
      snapshot({ active_connections: null, warnings: ['Slow, then "fast"', 'Second'] }),
      snapshot({ id: 's2', status: 'warning', db_size_mb: 401 }),
    ]);
    expect(csv).toBe(
      'checked_at,status,db_size_mb,active_connections,max_connections,table_count,edge_function_count,warnings\n' +
        '2026-03-09T14:05:07Z,healthy,12.5,,100,4,0,"Slow, then ""fast""; Second"\n' +
        '2026-03-09T14:05:07Z,warning,401,3,100,4,0,\n',
    );
  });

  it('keeps eight columns when a warning holds a comma', () => {
    const csv = snapshotsCsv([snapshot({ warnings: ['a, b, c'] })]);
    const row = csv.split('\n')[1];
    // Split on commas outside quotes.
    const fields = row.match(/("([^"]|"")*"|[^,]*)(,|$)/g)?.filter((f) => f !== '') ?? [];
    expect(fields).toHaveLength(8);
  });
});

describe('exports and chart points', () => {
  it('exports JSON with two-space indent, oldest first', () => {
    const list = [snapshot({ id: 'a' }), snapshot({ id: 'b' })];
    const text = snapshotsJson(list);
    expect(JSON.parse(text).map((s: HealthSnapshot) => s.id)).toEqual(['a', 'b']);
    expect(text).toContain('\n  {\n    "id": "a"');
  });

  it('draws the newest 50 snapshots with defaults for missing figures', () => {
    const list = Array.from({ length: 55 }, (_, i) =>
      snapshot({
        id: String(i),
        checked_at: new Date(2026, 0, 1, 10, i).toISOString(),
        active_connections: i === 54 ? null : i,
        max_connections: null as unknown as number,
      }),
    );
    const points = detailChartPoints(list);
    expect(points).toHaveLength(50);
    expect(points[0]).toMatchObject({ connections: 5, shortTime: '10:05', time: 'Jan 01 10:05' });
    expect(points[49]).toMatchObject({ connections: 0, maxConn: 60, db_size: 12.5, tables: 4 });
  });

  it.each([
    ['Shop DB', 'health-report-Shop DB'],
    ['', 'health-report-p1'],
    ['a/b\\c', 'health-report-a-b-c'],
  ])('names the report of %j', (name, stem) => {
    expect(reportFileStem(name, 'p1')).toBe(stem);
  });
});
