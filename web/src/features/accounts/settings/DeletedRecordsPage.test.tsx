import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { toast } from '@/components/ui/use-toast';
import { callService } from '@/backend/callService';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import type { ArchivedRecord } from '../data/deleted-records';
import { renderRoutes, where } from '../testing';
import { SettingsDeletedRecordsPage } from './DeletedRecordsPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

function entries(count: number): ArchivedRecord[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `a${i}`,
    project_id: 'p1',
    table_name: 'orders',
    original_id: String(100 + i),
    db_source: 'neon',
    record_data: { order_no: 100 + i, total: 5 },
    deleted_at: '2026-12-01T10:00:00Z',
    restored: i === 0,
    restored_at: i === 0 ? '2026-12-02T10:00:00Z' : null,
  }));
}

/** The archive read answers one page of `total` entries. */
function stubArchive(total: number) {
  const rows = entries(Math.min(total, 25));
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request) => {
      const url = String(input instanceof Request ? input.url : input);
      if (!url.includes('/rest/v1/deleted_records_archive')) throw new Error(`unexpected ${url}`);
      return new Response(JSON.stringify(rows), {
        status: 200,
        headers: { 'Content-Type': 'application/json', 'Content-Range': `0-24/${total}` },
      });
    }),
  );
}

const page = { '/settings/deleted-records': <SettingsDeletedRecordsPage /> };

async function confirmRestore() {
  renderRoutes(page, { at: '/settings/deleted-records' });
  fireEvent.click(await screen.findByRole('button', { name: 'Restore record' }));
  expect(
    screen.getByText(/re-insert the archived record back into the "orders" table/),
  ).toBeInTheDocument();
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Confirm Restore' })));
}

beforeEach(() => vi.clearAllMocks());
afterEach(() => vi.unstubAllGlobals());

describe('deleted-records page', () => {
  it.each([
    [25, '25 records', null],
    [26, '26 records', 'Page 1 of 2'],
  ])('with %i entries shows "%s" and pager %s', async (total, badge, pager) => {
    stubArchive(total);
    renderRoutes(page, { at: '/settings/deleted-records' });
    await waitFor(() => expect(screen.getByTestId('record-count')).toHaveTextContent(badge));
    if (pager) {
      expect(screen.getByTestId('archive-pager')).toHaveTextContent(`${total} total records`);
      expect(screen.getByText(pager)).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'Previous page' })).toBeDisabled();
      expect(screen.getByRole('button', { name: 'Next page' })).toBeEnabled();
    } else {
      expect(screen.queryByTestId('archive-pager')).toBeNull();
    }
  });

  it('restores an archived entry after confirmation', async () => {
    stubArchive(2);
    vi.mocked(callService).mockResolvedValue({ success: true });
    await confirmRestore();
    expect(callService).toHaveBeenCalledWith('restore-deleted-record', { archive_id: 'a1' });
    await waitFor(() =>
      expect(toast.success).toHaveBeenCalledWith('Record restored successfully', {
        description: 'orders · 101',
      }),
    );
  });

  it.each([
    [
      'a failed call',
      () => Promise.reject(new EdgeFunctionError('Record already restored', 'ERR-aaaabbbb', 409)),
    ],
    ['an answer carrying an error', () => Promise.resolve({ error: 'Record already restored' })],
  ])('keeps the confirmation open after %s', async (_case, answer) => {
    stubArchive(2);
    vi.mocked(callService).mockImplementation(answer);
    await confirmRestore();
    expect(toast.error).toHaveBeenCalledWith('Restore failed', {
      description: 'Record already restored',
    });
    expect(toast.success).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Confirm Restore' })).toBeInTheDocument();
  });

  it('opens a restored entry on its table row page', async () => {
    stubArchive(2);
    renderRoutes(page, { at: '/settings/deleted-records' });
    fireEvent.click(await screen.findByRole('button', { name: 'View in Table' }));
    expect(where().path).toBe('/project/p1/table/orders/row/0');
  });
});
