import { monitoringView, statusBadgeVariant, tickLabel } from './overview';

it.each([
  ['critical', 'destructive'],
  ['warning', 'secondary'],
  ['healthy', 'default'],
  ['CRITICAL', 'default'],
  [null, 'default'],
] as const)('status %s gets the %s badge', (status, variant) => {
  expect(statusBadgeVariant(status)).toBe(variant);
});

describe('chart tick labels are local hours and minutes', () => {
  it.each([
    ['2026-05-01T10:00:00Z', 'Asia/Kolkata', '15:30'],
    ['2026-05-01T10:00:00Z', 'America/New_York', '06:00'],
    ['2026-05-01T23:15:00Z', 'Europe/Berlin', '01:15'],
    ['2026-05-01T10:00:00+02:00', 'UTC', '08:00'],
  ])('%s in %s', (ts, zone, label) => {
    expect(tickLabel(ts, zone)).toBe(label);
  });

  it('uses the viewer zone by default, not the characters of the UTC text', () => {
    const saved = process.env.TZ;
    process.env.TZ = 'Asia/Tokyo';
    try {
      expect(tickLabel('2026-05-01T10:00:00Z')).toBe('19:00');
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });

  it('shows text that is not a time as it came', () => {
    expect(tickLabel('hour 7')).toBe('hour 7');
    expect(tickLabel(undefined)).toBe('');
  });
});

describe('the monitoring answer', () => {
  it('reads missing or malformed members as zero and empty', () => {
    for (const answer of [
      undefined,
      null,
      'oops',
      {},
      { kpis: null, metrics: 'x', timeseries: {}, activity: null },
    ]) {
      expect(monitoringView(answer)).toEqual({
        status: null,
        queriesToday: 0,
        avgQueryMs: 0,
        errorCount: 0,
        activeUsers: 0,
        metricPoints: 0,
        timeseries: [],
        activity: [],
        recentErrors: [],
        slowQueries: [],
      });
    }
  });

  it('takes counters given as numbers or numeric text and drops broken list entries', () => {
    const view = monitoringView({
      status: 'warning',
      kpis: { queries_today: 12, avg_query_ms: '7.5', error_count: 'many', active_users: NaN },
      metrics: [{}, {}, {}],
      timeseries: [{ ts: '2026-05-01T10:00:00Z', queries: '4' }, null, 7],
      recent_errors: [{ kind: 'lock_wait', message: 'waited' }, 'text'],
      slow_queries: [{ duration_ms: 900 }],
    });
    expect(view).toMatchObject({
      status: 'warning',
      queriesToday: 12,
      avgQueryMs: 7.5,
      errorCount: 0,
      activeUsers: 0,
      metricPoints: 3,
      timeseries: [{ ts: '2026-05-01T10:00:00Z', queries: 4, errors: 0 }],
      recentErrors: [{ kind: 'lock_wait', message: 'waited' }],
      slowQueries: [{ duration_ms: 900 }],
    });
  });
});
