import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { Link } from 'react-router-dom';
import { callService } from '@/backend/callService';
import { readCachedColumns } from '@/backend/proxies';
import { toast } from '@/components/ui/use-toast';
import { renderRoutes, stubBackend } from '@/features/accounts/testing';
import { TableBrowserPage } from './TableBrowserPage';

// The schema cache marks key columns with "primary key" in `extra`.
const KEYED_COLUMNS = [
  { column_name: 'id', data_type: 'int8', extra: 'not null primary key' },
  { column_name: 'email', data_type: 'text', extra: 'not null' },
];

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/backend/proxies', async (original) => ({
  ...(await original<typeof import('@/backend/proxies')>()),
  readCachedColumns: vi.fn(),
  requestSchemaSync: vi.fn(),
}));
vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), {
    success: vi.fn(),
    error: vi.fn(),
    warning: vi.fn(),
    info: vi.fn(),
  }),
}));
let mockProject = { id: 'p1', name: 'Ledger', db_provider: 'neon' };
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: mockProject }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = Record<string, unknown>;

function rows(from: number, count: number) {
  return Array.from({ length: count }, (_, i) => ({
    id: from + i,
    email: `u${from + i}@example.com`,
  }));
}

function answerPages(count: number, estimate: boolean) {
  call.mockImplementation(async (name: string, body?: unknown) => {
    const b = body as Body;
    if (name === 'project-proxy' && b.action === 'table-data') {
      const offset = b.offset as number;
      return {
        data: rows(offset + 1, Math.min(25, count - offset)),
        count,
        count_is_estimate: estimate,
      };
    }
    if (name === 'safe-delete-row') return { success: true };
    throw new Error(`unexpected ${name}`);
  });
}

const pageRequests = () =>
  call.mock.calls
    .filter(([name, body]) => name === 'project-proxy' && (body as Body).action === 'table-data')
    .map(([, body]) => body as Body);

function open() {
  renderRoutes(
    { '/project/:id/table/:tableName': <TableBrowserPage /> },
    { at: '/project/p1/table/readings' },
  );
}

beforeEach(() => {
  vi.clearAllMocks();
  mockProject = { id: 'p1', name: 'Ledger', db_provider: 'neon' };
  vi.mocked(readCachedColumns).mockResolvedValue(KEYED_COLUMNS);
});

it('shows an estimated count with "≈" and keeps paging while pages come back full', async () => {
  answerPages(1_000_000, true);
  open();
  await screen.findByText('≈ 1,000,000 rows');
  expect(screen.getByTestId('pager-position')).toHaveTextContent('Pg 1/40000');
  // The grid holds no more than the page.
  expect(screen.getAllByRole('button', { name: 'Open row' }).length).toBeLessThanOrEqual(25);

  fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
  await waitFor(() => expect(screen.getByTestId('pager-position')).toHaveTextContent('Pg 2/40000'));
  expect(pageRequests().at(-1)).toMatchObject({ offset: 25, limit: 25, table: 'readings' });
});

it('shows an exact count as it is and stops at the last page', async () => {
  answerPages(30, false);
  open();
  await screen.findByText('30 rows');
  fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
  await waitFor(() => expect(screen.getByTestId('pager-position')).toHaveTextContent('Pg 2/2'));
  expect(screen.getByRole('button', { name: 'Next page' })).toBeDisabled();
});

it('sends one search 250 ms after the last key, on the first page, over text columns', async () => {
  answerPages(60, false);
  open();
  await screen.findByText('60 rows');
  fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
  await waitFor(() => expect(pageRequests().at(-1)).toMatchObject({ offset: 25 }));
  const before = pageRequests().length;

  const box = screen.getByLabelText('Search rows');
  for (const text of ['a', 'ab', 'abc']) fireEvent.change(box, { target: { value: text } });
  await waitFor(() => expect(pageRequests().length).toBe(before + 1));
  await act(() => new Promise((r) => setTimeout(r, 400)));
  expect(pageRequests().slice(before)).toEqual([
    expect.objectContaining({ search: 'abc', offset: 0, search_columns: ['email'] }),
  ]);
});

it('deletes by the id column, sending the value as text', async () => {
  answerPages(3, false);
  open();
  await screen.findByText('3 rows');
  fireEvent.click(screen.getAllByRole('button', { name: 'Delete row' })[1]);
  fireEvent.click(await screen.findByRole('button', { name: 'Confirm Delete' }));
  await waitFor(() =>
    expect(call).toHaveBeenCalledWith('safe-delete-row', {
      project_id: 'p1',
      table: 'readings',
      primary_key: 'id',
      value: '2',
    }),
  );
});

describe('moving between tables', () => {
  // Rows answer the search literally: only "u1" finds anything in either table.
  function answerTables() {
    call.mockImplementation(async (name: string, body?: unknown) => {
      const b = body as Body;
      if (name !== 'project-proxy' || b.action !== 'table-data')
        throw new Error(`unexpected ${name}`);
      const all = rows(1, b.table === 'orders' ? 2 : 3);
      const data = b.search ? all.filter((r) => r.email.startsWith(String(b.search))) : all;
      return { data, count: data.length };
    });
  }

  it('opens the next table unfiltered after a search without result', async () => {
    answerTables();
    renderRoutes(
      {
        '/project/:id/table/:tableName': (
          <>
            {/* The sidebar: the route stays mounted while the table changes. */}
            <Link to="/project/p1/table/orders">orders</Link>
            <TableBrowserPage />
          </>
        ),
      },
      { at: '/project/p1/table/readings' },
    );
    await screen.findByText('3 rows');
    fireEvent.change(screen.getByLabelText('Search rows'), { target: { value: 'nobody' } });
    await screen.findByText('No results found');

    fireEvent.click(screen.getByRole('link', { name: 'orders' }));
    await screen.findByText('2 rows');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('orders');
    expect(screen.getByLabelText('Search rows')).toHaveValue('');
    expect(screen.queryByText('No results found')).toBeNull();
    const ordersReads = pageRequests().filter((b) => b.table === 'orders');
    expect(ordersReads.length).toBeGreaterThan(0);
    for (const read of ordersReads) expect(read.search).toBeUndefined();
  });
});

describe('a table without a primary key', () => {
  it.each([
    ['the schema cache', [{ column_name: 'email', data_type: 'text', extra: 'not null' }]],
    [
      'a view of two columns',
      [
        { column_name: 'id', data_type: 'int8', extra: 'null' },
        { column_name: 'email', data_type: 'text', extra: 'null' },
      ],
    ],
  ])('offers no delete and says why (%s)', async (_case, columns) => {
    vi.mocked(readCachedColumns).mockResolvedValue(columns);
    answerPages(3, false);
    open();
    await screen.findByText('3 rows');
    await screen.findByTestId('no-row-key-note');
    expect(screen.getByTestId('no-row-key-note')).toHaveTextContent('no primary key');
    expect(screen.queryByRole('button', { name: 'Delete row' })).toBeNull();
    // Opening and reading rows still works.
    expect(screen.getAllByRole('button', { name: 'Open row' })).toHaveLength(3);
  });

  it('deletes by the primary key when the rows have no id column', async () => {
    vi.mocked(readCachedColumns).mockResolvedValue([
      { column_name: 'email', data_type: 'text', extra: 'not null' },
      { column_name: 'code', data_type: 'text', extra: 'not null primary key' },
    ]);
    call.mockImplementation(async (name: string, body?: unknown) => {
      if (name === 'safe-delete-row') return { success: true };
      if ((body as Body).action === 'table-data')
        return { data: [{ email: 'a@example.com', code: 'A1' }], count: 1 };
      throw new Error(`unexpected ${name}`);
    });
    open();
    await screen.findByText('1 row');
    fireEvent.click(screen.getByRole('button', { name: 'Delete row' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Confirm Delete' }));
    await waitFor(() =>
      expect(call).toHaveBeenCalledWith('safe-delete-row', {
        project_id: 'p1',
        table: 'readings',
        primary_key: 'code',
        value: 'A1',
      }),
    );
  });
});

it('tells an inserted row with one toast', async () => {
  answerPages(3, false);
  call.mockImplementation(async (name: string, body?: unknown) => {
    const b = body as Body;
    if (b.action === 'insert-row') return { success: true, row: b.payload };
    if (b.action === 'table-data') return { data: rows(1, 3), count: 3 };
    throw new Error(`unexpected ${name}`);
  });
  open();
  await screen.findByText('3 rows');
  fireEvent.click(screen.getByRole('button', { name: /Add Row/ }));
  fireEvent.click(await screen.findByText('Add Manually', {}, { timeout: 10_000 }));
  fireEvent.change(await screen.findByLabelText(/^email/), {
    target: { value: 'new@example.com' },
  });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: /Save Row/ })));

  await waitFor(() => expect(toast).toHaveBeenCalledWith({ title: 'Row inserted' }));
  const shown = [toast, toast.success, toast.error, toast.warning, toast.info].reduce(
    (sum, fn) => sum + vi.mocked(fn).mock.calls.length,
    0,
  );
  expect(shown).toBe(1);
});

describe("the insert dialog's user picker", () => {
  it.each([
    ['custom_postgres', 'https://abc.supabase.co', true],
    ['supabase', 'https://abc.supabase.co', true],
    ['custom_postgres', null, false],
    ['supabase', '', false],
    ['neon', 'https://abc.supabase.co', false],
  ])('a %s project with stored URL %j lists users: %s', async (kind, url, listed) => {
    mockProject = { id: 'p1', name: 'Ledger', db_provider: kind };
    vi.mocked(readCachedColumns).mockResolvedValue([
      ...KEYED_COLUMNS,
      { column_name: 'user_id', data_type: 'uuid', extra: 'not null' },
    ]);
    const fetchMock = stubBackend({ '/rest/v1/projects': () => [200, [{ supabase_url: url }]] });
    call.mockImplementation(async (name: string, body?: unknown) => {
      const b = body as Body;
      if (b.action === 'list-users') return { users: [{ id: 'u-1', email: 'ada@example.com' }] };
      if (b.action === 'table-data') return { data: rows(1, 2), count: 2 };
      throw new Error(`unexpected ${name}`);
    });
    open();
    await screen.findByText('2 rows');
    fireEvent.click(screen.getByRole('button', { name: /Add Row/ }));
    fireEvent.click(await screen.findByText('Add Manually', {}, { timeout: 10_000 }));
    await screen.findByText('Required Fields');
    if (listed) {
      await waitFor(() =>
        expect(call).toHaveBeenCalledWith(
          'project-proxy',
          { project_id: 'p1', action: 'list-users' },
          expect.anything(),
        ),
      );
    } else {
      // Give a wrongly enabled read the time to start.
      await act(() => new Promise((r) => setTimeout(r, 300)));
      const actions = call.mock.calls.map(([, body]) => (body as Body).action);
      expect(actions).not.toContain('list-users');
    }
    // The stored URL is read only for the kinds that can have users.
    expect(fetchMock.mock.calls.length > 0).toBe(kind !== 'neon');
  });
});

it.each([
  [
    '?notification=new&notificationId=0b7c6a9e-1111-4222-8333-944445555666',
    'You opened this table from a new notification (#0b7c6a9e).',
  ],
  ['?page=2&notification=new', 'You opened this table from a new notification.'],
  ['?notificationId=0b7c6a9e', null],
])('a table opened with %s shows the notification banner %j', async (search, banner) => {
  answerPages(3, false);
  renderRoutes(
    { '/project/:id/table/:tableName': <TableBrowserPage /> },
    { at: `/project/p1/table/readings${search}` },
  );
  await screen.findByText('3 rows');
  if (banner) expect(screen.getByText(banner)).toBeInTheDocument();
  else expect(screen.queryByText(/from a new notification/)).not.toBeInTheDocument();
  expect(screen.queryAllByText('NEW')).toHaveLength(banner ? 1 : 0);
});
