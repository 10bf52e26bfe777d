import {
  buildActivityStream,
  knownKind,
  type ActivitySources,
  type ActivityItem,
  type NotificationRow,
  type ProjectLogRow,
  type QueryLogRow,
  type SyncJobRow,
} from './activityStream';

const T = '2026-05-01T10:00:00Z';

function sources(partial: Partial<ActivitySources>): ActivitySources {
  return { syncJobs: [], queryLogs: [], projectLogs: [], notifications: [], ...partial };
}

const sync = (over: Partial<SyncJobRow>): SyncJobRow => ({
  id: 's1',
  status: 'success',
  error: null,
  started_at: T,
  ...over,
});
const query = (over: Partial<QueryLogRow>): QueryLogRow => ({
  id: 'q1',
  query: 'select 1',
  status: 'success',
  execution_time_ms: null,
  created_at: T,
  ...over,
});
const log = (over: Partial<ProjectLogRow>): ProjectLogRow => ({
  id: 'l1',
  level: 'info',
  source: 'app',
  message: 'hello',
  metadata: {},
  created_at: T,
  ...over,
});
const note = (over: Partial<NotificationRow>): NotificationRow => ({
  id: 'n1',
  title: 'New row',
  message: 'orders: 1 new row',
  notification_type: 'info',
  created_at: T,
  ...over,
});

const only = (s: Partial<ActivitySources>) => {
  const stream = buildActivityStream(sources(s));
  expect(stream).toHaveLength(1);
  return stream[0];
};
const shape = (i: ActivityItem) => ({ id: i.id, type: i.type, title: i.title, desc: i.desc });

describe('one row becomes one item', () => {
  const longError = `connect failed: ${'x'.repeat(100)}`;
  const longSelect = `SELECT ${'a, '.repeat(40)}b FROM t`;
  it.each<[string, Partial<ActivitySources>, Partial<ActivityItem>]>([
    [
      'a failed sync with its error cut to 80 characters',
      { syncJobs: [sync({ status: 'failed', error: longError })] },
      {
        id: 'sync_s1',
        type: 'connection_error',
        title: 'Sync Error',
        desc: longError.slice(0, 80),
      },
    ],
    [
      'a sync error without text',
      { syncJobs: [sync({ status: 'error', error: '' })] },
      { type: 'connection_error', title: 'Sync Error', desc: 'Unknown error' },
    ],
    [
      'a running sync',
      { syncJobs: [sync({ status: 'running' })] },
      {
        type: 'sync_running',
        title: 'Schema Syncing',
        desc: 'Background schema sync in progress…',
      },
    ],
    [
      'a queued sync counts as a refreshed cache',
      { syncJobs: [sync({ status: 'queued' })] },
      {
        type: 'cache_refreshed',
        title: 'Cache Refreshed',
        desc: 'Schema cache updated successfully',
      },
    ],
    [
      'a lower-case drop is a schema change',
      { queryLogs: [query({ query: '  drop table orders', execution_time_ms: 0 })] },
      {
        id: 'query_q1',
        type: 'schema_changed',
        title: 'Schema Changed',
        desc: 'DROP table orders',
      },
    ],
    [
      'a truncate is a schema change whose keyword is not stripped',
      { queryLogs: [query({ query: 'truncate audit' })] },
      { type: 'schema_changed', desc: 'TRUNCATE truncate audit' },
    ],
    [
      'a select with its time, the text cut to 60 characters after the keyword',
      { queryLogs: [query({ query: longSelect, execution_time_ms: 42 })] },
      {
        type: 'query_executed',
        title: 'Query Executed',
        desc: `SELECT ${longSelect.slice('SELECT '.length, 'SELECT '.length + 60)} · 42ms`,
      },
    ],
    [
      'a keyword glued to a longer word is not stripped',
      { queryLogs: [query({ query: 'SELECTED_ROWS()' })] },
      { desc: 'SELECTED_ROWS() SELECTED_ROWS()' },
    ],
    [
      'an empty statement',
      { queryLogs: [query({ query: null, execution_time_ms: 3 })] },
      { type: 'query_executed', desc: 'QUERY  · 3ms' },
    ],
    [
      'a log whose metadata names the row write',
      { projectLogs: [log({ source: 'app', metadata: { action: 'insert' } })] },
      { id: 'log_l1', type: 'row_inserted', title: 'Row Added', desc: 'hello' },
    ],
    [
      'metadata that arrives as JSON text',
      { projectLogs: [log({ source: 'app', metadata: '{"action":"update"}' })] },
      { type: 'row_updated', title: 'Row Updated' },
    ],
    [
      'a log whose source is the write',
      { projectLogs: [log({ source: 'delete', metadata: null })] },
      { type: 'row_deleted', title: 'Row Deleted' },
    ],
    [
      'any other log',
      { projectLogs: [log({ source: 'toString', metadata: 'not json' })] },
      { type: 'query_executed', title: 'System Activity' },
    ],
    [
      'a row notification keeps its kind',
      { notifications: [note({ notification_type: 'row_deleted' })] },
      { id: 'notif_n1', type: 'row_deleted', title: 'New row', desc: 'orders: 1 new row' },
    ],
    [
      'another notification is a plain entry',
      { notifications: [note({ notification_type: 'constructor' })] },
      { type: 'query_executed', title: 'New row' },
    ],
  ])('%s', (_name, input, expected) => {
    expect(shape(only(input))).toMatchObject(expected);
  });
});

describe('the merged stream', () => {
  it('is newest first and keeps the table order for equal times', () => {
    const stream = buildActivityStream(
      sources({
        syncJobs: [sync({ id: 'old', started_at: '2026-05-01T08:00:00Z' })],
        queryLogs: [query({ id: 'tie', created_at: T })],
        projectLogs: [log({ id: 'tie', created_at: T })],
        notifications: [
          note({ id: 'new', created_at: '2026-05-01T11:00:00Z' }),
          note({ id: 'bad', created_at: 'never' }),
        ],
      }),
    );
    expect(stream.map((i) => i.id)).toEqual([
      'notif_new',
      'query_tie',
      'log_tie',
      'sync_old',
      'notif_bad',
    ]);
  });

  it('compares times, not their texts, across zones', () => {
    const stream = buildActivityStream(
      sources({
        queryLogs: [query({ id: 'utc', created_at: '2026-05-01T10:30:00Z' })],
        // 09:00 UTC, although its text sorts after the other one.
        projectLogs: [log({ id: 'offset', created_at: '2026-05-01T11:00:00+02:00' })],
      }),
    );
    expect(stream.map((i) => i.id)).toEqual(['query_utc', 'log_offset']);
  });

  it('shows one item per title and time, in the first place with the last content', () => {
    const stream = buildActivityStream(
      sources({
        queryLogs: [query({ id: 'later', created_at: '2026-05-01T12:00:00Z' })],
        projectLogs: [log({ id: 'w', source: 'insert', message: 'from the log' })],
        notifications: [
          note({ id: 'x', title: 'Row Added', message: 'from the notification' }),
          note({ id: 'y', title: 'Other', created_at: '2026-05-01T09:00:00Z' }),
        ],
      }),
    );
    expect(stream.map(shape)).toEqual([
      { id: 'query_later', type: 'query_executed', title: 'Query Executed', desc: 'SELECT 1' },
      { id: 'notif_x', type: 'query_executed', title: 'Row Added', desc: 'from the notification' },
      { id: 'notif_y', type: 'query_executed', title: 'Other', desc: 'orders: 1 new row' },
    ]);
  });

  it('keeps the 20 newest of a full poll', () => {
    // 70 rows with distinct minutes, each table holding every fourth minute.
    const at = (n: number) => new Date(Date.UTC(2026, 4, 1, 0, n)).toISOString();
    const rows = (offset: number, count: number) =>
      Array.from({ length: count }, (_, i) => ({ n: i * 4 + offset, id: `r${i * 4 + offset}` }));
    const stream = buildActivityStream(
      sources({
        syncJobs: rows(0, 15).map(({ n, id }) => sync({ id, started_at: at(n) })),
        queryLogs: rows(1, 15).map(({ n, id }) => query({ id, created_at: at(n) })),
        projectLogs: rows(2, 20).map(({ n, id }) => log({ id, created_at: at(n) })),
        notifications: rows(3, 20).map(({ n, id }) => note({ id, created_at: at(n) })),
      }),
    );
    expect(stream).toHaveLength(20);
    const times = stream.map((i) => i.time);
    expect(times).toEqual([...times].sort().reverse());
    // The two longer tables reach further; the newest item is notification minute 79.
    expect(stream[0].id).toBe('notif_r79');
    expect(stream.at(-1)?.time).toBe(at(50));
  });
});

it('draws an unknown kind as a plain query', () => {
  expect(knownKind('row_updated')).toBe('row_updated');
  expect(knownKind('something_new')).toBe('query_executed');
  expect(knownKind(null)).toBe('query_executed');
});
