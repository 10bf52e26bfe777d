import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { forgetProjectTables } from '@/backend/proxies';
import { toast } from '@/components/ui/use-toast';
import { profileRow, renderAt } from '@/app/testing/renderAt';
import type { ConnectionStatusRow } from './status';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', async (original) => ({
  ...(await original<typeof import('@/components/ui/use-toast')>()),
  toast: vi.fn(),
}));

vi.setConfig({ testTimeout: 30_000 });
const LOAD = { timeout: 20_000 };

const REFUSED = 'The database refused the login for user "shop"';

/** A Neon project with a stored connection string; its last attempt is `status` (in turn). */
function stubBackend(statuses: (ConnectionStatusRow | null)[]) {
  let statusReads = 0;
  const project = {
    id: 'p-1',
    user_id: 'user-1',
    name: 'Shop',
    db_provider: 'neon',
    db_type: 'postgres',
    workspace_id: null,
    theme_color: 'blue',
    created_at: '2026-12-01T00:00:00Z',
    updated_at: '2026-12-01T00:00:00Z',
    has_connection_string: true,
    neon_project_id: null,
  };
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request) => {
      const url = new URL(String(input instanceof Request ? input.url : input));
      const json = (body: unknown, status = 200) =>
        new Response(JSON.stringify(body), {
          status,
          headers: { 'Content-Type': 'application/json' },
        });
      if (url.pathname.endsWith('/profiles')) return json(profileRow());
      if (url.pathname.endsWith('/projects')) return json(project);
      if (url.pathname.endsWith('/project_connection_status')) {
        const row = statuses[Math.min(statusReads, statuses.length - 1)];
        statusReads += 1;
        return row ? json(row) : json(null);
      }
      return json([]);
    }),
  );
  return { statusReads: () => statusReads };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.mocked(callService).mockReset();
  vi.mocked(toast).mockReset();
});

const failed: ConnectionStatusRow = {
  ok: false,
  reason: REFUSED,
  checked_at: new Date().toISOString(),
  last_ok_at: null,
};

describe('status after a wrong password', () => {
  it('the overview says the database is unreachable, with the reason, and never "Online"', async () => {
    forgetProjectTables('p-1');
    stubBackend([failed]);
    vi.mocked(callService).mockRejectedValue(new Error(REFUSED));
    renderAt('/project/p-1');
    const alert = await screen.findByRole('alert', undefined, LOAD);
    expect(alert).toHaveTextContent(REFUSED);
    expect(within(alert).getByRole('link', { name: 'Update credentials' })).toHaveAttribute(
      'href',
      '/project/p-1/settings#credentials',
    );
    await waitFor(() => expect(screen.getAllByText('Unreachable').length).toBe(2), LOAD);
    expect(screen.queryByText('Online')).not.toBeInTheDocument();
    expect(screen.queryByText('Stable')).not.toBeInTheDocument();
    expect(screen.getByText('Last connected').nextSibling).toHaveTextContent('Never');
  });

  it('settings: new details are sent for testing, and the status is read again after saving', async () => {
    const backend = stubBackend([failed, { ...failed, ok: true, reason: null }]);
    vi.mocked(callService).mockImplementation(async (name) =>
      name === 'project-secure' ? { success: true, tested: true, connection: {} } : {},
    );
    renderAt('/project/p-1/settings');
    expect(
      await screen.findByText(`Unreachable (less than a minute ago): ${REFUSED}`, undefined, LOAD),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Update credentials' }));
    const form = screen.getByRole('form', { name: 'Update credentials' });

    // Refused like the wizard refuses it, and nothing is sent.
    fireEvent.change(within(form).getByLabelText('Connection String'), {
      target: { value: 'mysql://shop@db/shop' },
    });
    fireEvent.click(within(form).getByRole('button', { name: 'Save credentials' }));
    expect(toast).toHaveBeenLastCalledWith(
      expect.objectContaining({
        variant: 'destructive',
        description: 'Connection string must start with postgres:// or postgresql://',
      }),
    );
    const updates = () =>
      vi.mocked(callService).mock.calls.filter(([name]) => name === 'project-secure');
    expect(updates()).toEqual([]);

    fireEvent.change(within(form).getByLabelText('Connection String'), {
      target: { value: 'postgresql://shop:right@db/shop' },
    });
    const readsBefore = backend.statusReads();
    fireEvent.click(within(form).getByRole('button', { name: 'Save credentials' }));
    await waitFor(() =>
      expect(toast).toHaveBeenLastCalledWith(
        expect.objectContaining({ title: 'Credentials updated' }),
      ),
    );
    expect(updates()).toEqual([
      [
        'project-secure',
        {
          action: 'update-credentials',
          payload: {
            project_id: 'p-1',
            credentials: { connection_string: 'postgresql://shop:right@db/shop' },
          },
        },
      ],
    ]);
    await waitFor(() => expect(backend.statusReads()).toBeGreaterThan(readsBefore));
    expect(await screen.findByText(/^Connected — the database answered/)).toBeInTheDocument();
  });
});
