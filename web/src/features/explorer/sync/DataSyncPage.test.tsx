import { fireEvent, screen, waitFor } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { renderRoutes } from '@/features/accounts/testing';
import { DataSyncPage } from './DataSyncPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

type Body = { action?: string; payload?: Record<string, unknown> };

function shownJobs() {
  return JSON.parse(screen.getByTestId('sync-jobs').textContent ?? 'null') as unknown;
}

function sent(action: string) {
  return vi
    .mocked(callService)
    .mock.calls.map(([, body]) => body as Body)
    .filter((b) => b.action === action);
}

beforeEach(() => vi.clearAllMocks());

describe('DataSyncPage', () => {
  it('sends a manual job for the typed tables of this project, then shows the refetched list', async () => {
    const jobs: unknown[] = [];
    vi.mocked(callService).mockImplementation(async (_name, body) => {
      const b = body as Body;
      if (b.action === 'sync-jobs-upsert') {
        jobs.unshift({ source_table: b.payload?.source_table, status: 'skipped' });
        return { job: jobs[0] };
      }
      return { jobs: [...jobs] };
    });
    renderRoutes({ '/project/:id/sync': <DataSyncPage /> }, { at: '/project/p1/sync' });

    expect(screen.getByRole('heading', { name: 'Data Sync', level: 1 })).toBeInTheDocument();
    expect(screen.getByLabelText('Source table')).toHaveValue('profiles');
    expect(screen.getByLabelText('Target table')).toHaveValue('profiles');
    await waitFor(() => expect(sent('sync-jobs-list')).toHaveLength(1));
    expect(shownJobs()).toEqual([]);

    fireEvent.change(screen.getByLabelText('Target table'), { target: { value: 'profiles_copy' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create sync job' }));

    await waitFor(() =>
      expect(shownJobs()).toEqual([{ source_table: 'profiles', status: 'skipped' }]),
    );
    expect(sent('sync-jobs-upsert')[0].payload).toEqual({
      source_project_id: 'p1',
      target_project_id: 'p1',
      source_table: 'profiles',
      target_table: 'profiles_copy',
      mode: 'manual',
    });
  });

  it('shows an empty list when the answer has no jobs, and nothing more when a create fails', async () => {
    vi.mocked(callService).mockImplementation(async (_name, body) => {
      if ((body as Body).action === 'sync-jobs-upsert') throw new Error('Unknown table: profiles');
      return {};
    });
    renderRoutes({ '/project/:id/sync': <DataSyncPage /> }, { at: '/project/p1/sync' });
    await waitFor(() => expect(sent('sync-jobs-list')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Create sync job' }));
    await waitFor(() => expect(sent('sync-jobs-upsert')).toHaveLength(1));
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Create sync job' })).toBeEnabled(),
    );
    expect(shownJobs()).toEqual([]);
    expect(screen.queryByText(/Unknown table/)).not.toBeInTheDocument();
    expect(sent('sync-jobs-list')).toHaveLength(1); // no refetch after a failure
  });
});
