import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { renderRoutes } from '@/features/accounts/testing';
import { TableBrowserPage } from './TableBrowserPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/backend/proxies', async (original) => ({
  ...(await original<typeof import('@/backend/proxies')>()),
  readCachedColumns: vi.fn(async () => [
    { column_name: 'id', data_type: 'int8', extra: 'not null' },
    { column_name: 'email', data_type: 'text', extra: 'not null' },
  ]),
  requestSchemaSync: vi.fn(),
}));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Ledger', db_provider: 'neon' } }),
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

beforeEach(() => vi.clearAllMocks());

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
