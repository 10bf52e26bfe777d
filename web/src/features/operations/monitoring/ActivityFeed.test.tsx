import { configure, screen, waitFor, within } from '@testing-library/react';
import { renderRoutes } from '@/features/accounts/testing';
import { ActivityFeed } from './ActivityFeed';

vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 10_000 });

const minutesAgo = (n: number) => new Date(Date.now() - n * 60_000).toISOString();

/** Table reads over HTTP, by table name; a table without an answer fails with a 500. */
function stubTables(rows: Record<string, unknown[]>) {
  const urls: URL[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request) => {
      const url = new URL(String(input instanceof Request ? input.url : input));
      urls.push(url);
      const table = url.pathname.split('/').at(-1) ?? '';
      const [status, body] = rows[table]
        ? [200, rows[table]]
        : [500, { code: 'XX000', message: 'boom', details: null, hint: null }];
      return new Response(JSON.stringify(body), {
        status,
        headers: { 'Content-Type': 'application/json' },
      });
    }),
  );
  return urls;
}

afterEach(() => vi.unstubAllGlobals());

it('merges what it can read, newest first, and leaves out a table that fails', async () => {
  const urls = stubTables({
    schema_sync_jobs: [
      { id: 's1', status: 'running', error: null, started_at: minutesAgo(5), completed_at: null },
    ],
    db_query_logs: [
      {
        id: 'q1',
        query: 'ALTER TABLE orders ADD note text',
        status: 'success',
        execution_time_ms: 18,
        created_at: minutesAgo(65),
      },
    ],
    notifications: [
      {
        id: 'n1',
        title: 'New rows',
        message: 'orders: 2 new rows',
        notification_type: 'row_inserted',
        created_at: minutesAgo(1),
      },
    ],
    // project_logs answers 500.
  });
  renderRoutes({ '/': <ActivityFeed projectId="p-1" /> }, { at: '/' });
  expect(screen.getAllByTestId('activity-placeholder')).toHaveLength(4);

  await waitFor(() => expect(screen.getAllByTestId('activity-item')).toHaveLength(3));
  const rows = screen.getAllByTestId('activity-item').map((row) => within(row));
  expect(rows[0].getByText('New rows')).toBeInTheDocument();
  expect(rows[0].getByText('1 minute ago')).toBeInTheDocument();
  expect(rows[1].getByText('Schema Syncing')).toBeInTheDocument();
  expect(rows[2].getByText('Schema Changed')).toBeInTheDocument();
  // "about 1 hour ago" without its hedge word.
  expect(rows[2].getByText('1 hour ago')).toBeInTheDocument();
  expect(rows[2].getByText('ALTER TABLE orders ADD note text · 18ms')).toBeInTheDocument();

  // Each table is read newest first, limited, and only for this project.
  const read = (table: string) => urls.find((u) => u.pathname.endsWith(`/${table}`));
  expect(read('schema_sync_jobs')?.searchParams.get('db_connection_id')).toBe('eq.p-1');
  expect(read('schema_sync_jobs')?.searchParams.get('order')).toBe('started_at.desc');
  expect(read('db_query_logs')?.searchParams.get('limit')).toBe('15');
  expect(read('project_logs')?.searchParams.get('project_id')).toBe('eq.p-1');
  expect(read('notifications')?.searchParams.get('limit')).toBe('20');
});

it('reads every visible project without one, and says when there is nothing', async () => {
  const urls = stubTables({
    schema_sync_jobs: [],
    db_query_logs: [],
    project_logs: [],
    notifications: [],
  });
  renderRoutes({ '/': <ActivityFeed /> }, { at: '/' });
  await screen.findByText('No activity yet');
  expect(screen.getByText('Queries, syncs, and changes will appear here')).toBeInTheDocument();
  expect(urls).toHaveLength(4);
  for (const url of urls) {
    expect(url.searchParams.has('project_id')).toBe(false);
    expect(url.searchParams.has('db_connection_id')).toBe(false);
  }
});
