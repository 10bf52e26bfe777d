import { describe, expect, it } from 'vitest';
import { gradeMeasurement } from './grading';
import {
  checkedCard,
  failedCard,
  gradesExport,
  initialCards,
  mergeCards,
  sortCards,
  startScanCards,
  statusCounts,
  warningEntries,
  type HealthCard,
} from './overview';
import { buildSnapshot, type HealthSnapshot, type HealthMeasurement } from './snapshots';

const PROJECTS = [
  { id: 'a', name: 'Alpha', db_provider: 'custom_postgres' },
  { id: 'b', name: 'Beta', db_provider: null },
  { id: 'c', name: 'Gamma', db_provider: 'mysql' },
];

function stored(projectId: string, minute: number, over: Partial<HealthSnapshot> = {}) {
  return {
    id: `${projectId}-${minute}`,
    project_id: projectId,
    user_id: 'u1',
    db_size_mb: minute,
    active_connections: minute,
    max_connections: 100,
    table_count: 2,
    edge_function_count: 1,
    status: 'healthy',
    warnings: [],
    raw_metrics: { active_connections: minute, max_connections: 100, db_size_mb: minute },
    checked_at: new Date(2026, 2, 9, 14, minute).toISOString(),
    ...over,
  } satisfies HealthSnapshot;
}

describe('initialCards', () => {
  it('starts every project from its latest snapshot with a 20-point history', () => {
    const snapshots = [
      ...Array.from({ length: 25 }, (_, i) => stored('a', i)),
      stored('c', 1, { status: 'warning', warnings: ['High connection usage: 85%'] }),
    ];
    const [a, b, c] = initialCards(PROJECTS, snapshots);

    expect(a).toMatchObject({ status: 'healthy', db_size_mb: 24, active_connections: 24 });
    expect(a.history).toHaveLength(20);
    expect(a.history[0]).toEqual({ time: 'Mar 09 14:05', connections: 5, size: 5 });
    expect(a.last_checked).toBe(snapshots[24].checked_at);

    expect(b).toMatchObject({
      status: 'unknown',
      provider: 'supabase',
      env_tag: 'Production',
      db_size_mb: 0,
      active_connections: null,
      max_connections: 60,
      edge_function_count: 0,
      last_checked: null,
      warnings: [],
      history: [],
      is_loading: false,
    });
    expect(c).toMatchObject({ status: 'warning', warnings: ['High connection usage: 85%'] });
  });
});

describe('a scan over the cards', () => {
  const scanStart = new Date(2026, 2, 9, 15, 30, 0);
  const measurement: HealthMeasurement = {
    active_connections: 100,
    max_connections: 100,
    db_size_mb: 3,
    provider: 'mysql',
    provider_label: 'MySQL',
    mysql_database: 'shop',
    cache_hit: true,
  };

  it('updates a checked card and appends one history point, keeping 20', () => {
    const [card] = startScanCards(
      initialCards(
        PROJECTS,
        Array.from({ length: 20 }, (_, i) => stored('a', i)),
      ),
    );
    expect(card.is_loading).toBe(true);
    const grade = gradeMeasurement(measurement, 'overview');
    const next = checkedCard(
      card,
      buildSnapshot('a', 'u1', measurement, grade),
      measurement,
      scanStart,
    );
    expect(next).toMatchObject({
      status: 'critical',
      provider: 'mysql',
      provider_label: 'MySQL',
      cache_hit: true,
      is_loading: false,
      last_checked: scanStart.toISOString(),
      warnings: ['Connections at maximum capacity'],
      identifiers: { mysql_database: 'shop' },
    });
    expect(next.history).toHaveLength(20);
    expect(next.history.at(-1)).toEqual({ time: '15:30', connections: 100, size: 3 });
  });

  it('marks a failed card unknown with the message or a fallback', () => {
    const [card] = initialCards(PROJECTS, [stored('a', 1)]);
    expect(failedCard(card, new Error('Connection refused'))).toMatchObject({
      status: 'unknown',
      error: 'Connection refused',
      is_loading: false,
    });
    expect(failedCard(card, 'boom').error).toBe('Failed to fetch health metrics');
  });
});

describe('mergeCards', () => {
  it('keeps the checked cards when the project list is read again', () => {
    const checked = { ...initialCards(PROJECTS, [])[0], status: 'critical' as const };
    const reloaded = initialCards(
      [
        { ...PROJECTS[0], name: 'Alpha renamed' },
        PROJECTS[2],
        { id: 'd', name: 'Delta', db_provider: 'neon' },
      ],
      [],
    );
    const merged = mergeCards([checked, initialCards(PROJECTS, [])[1]], reloaded);
    expect(merged.map((c) => [c.project_id, c.name, c.status])).toEqual([
      ['a', 'Alpha renamed', 'critical'],
      ['c', 'Gamma', 'unknown'],
      ['d', 'Delta', 'unknown'],
    ]);
    expect(mergeCards(null, reloaded)).toBe(reloaded);
  });
});

describe('order, counters and warnings', () => {
  it('sorts by rank and keeps list order within a rank', () => {
    const cards = ['unknown', 'healthy', 'critical', 'healthy', 'warning'].map(
      (status, i) => ({ project_id: String(i), status, warnings: [`w${i}`] }) as HealthCard,
    );
    expect(sortCards(cards).map((c) => c.project_id)).toEqual(['2', '4', '1', '3', '0']);
    expect(statusCounts(cards)).toEqual({ healthy: 2, warning: 1, critical: 1, unknown: 1 });
    expect(warningEntries(sortCards(cards)).map((w) => w.warning)).toEqual([
      'w2',
      'w4',
      'w1',
      'w3',
      'w0',
    ]);
  });
});

describe('gradesExport', () => {
  it('lists reason codes from the grader, keeping the capacity alarm under an error', () => {
    const partial = { active_connections: 60, max_connections: 60, error: 'Partial read' };
    const cards = initialCards(PROJECTS, [
      stored('a', 1, {
        status: 'warning',
        active_connections: 60,
        max_connections: 60,
        raw_metrics: partial,
      }),
      stored('c', 1, {
        db_size_mb: 450,
        raw_metrics: { active_connections: 85, max_connections: 100, db_size_mb: 450 },
      }),
    ]);
    const report = gradesExport(cards, new Date('2026-03-09T15:00:00Z'));
    expect(report.generated_at).toBe('2026-03-09T15:00:00.000Z');
    expect(report.thresholds.db_size_warning_mb).toBe(400);
    expect(report.projects[0]).toMatchObject({
      project_id: 'a',
      name: 'Alpha',
      provider: 'custom_postgres',
      status: 'warning',
      scores: { connection_usage: 1, size_usage: 0.002 },
      reasons: [
        { code: 'connections_at_max', text: 'Connections at maximum capacity' },
        { code: 'measurement_error', text: 'Partial read' },
      ],
    });
    expect(report.projects[1]).toMatchObject({
      status: 'unknown',
      scores: { connection_usage: null, size_usage: 0 },
      reasons: [],
      checked_at: null,
    });
    expect(report.projects[2].reasons.map((r) => r.code)).toEqual([
      'connections_high',
      'db_size_high',
    ]);
  });
});
