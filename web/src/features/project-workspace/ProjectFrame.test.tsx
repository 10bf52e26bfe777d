import { afterEach, describe, expect, it, vi } from 'vitest';
import { QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { AuthContext } from '@/shared/session';
import { createQueryClient } from '@/app/queryClient';
import { AppRoutes } from '@/app/routes/AppRoutes';
import { callService } from '@/backend/callService';
import { FIREBASE_AUTH_ENTRY, forgetProjectTables } from '@/backend/proxies';
import { authValue, profileRow, renderAt } from '@/app/testing/renderAt';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

// Whole frames render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 30_000 });
const LOAD = { timeout: 20_000 };

interface Backend {
  project: Record<string, unknown> | null;
  tables?: unknown[];
}

/** The table API for one project: its row, its schema cache and empty everything else. */
function stubBackend({ project, tables }: Backend) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request) => {
      const url = new URL(String(input instanceof Request ? input.url : input));
      const json = (status: number, body: unknown) =>
        new Response(JSON.stringify(body), {
          status,
          headers: { 'Content-Type': 'application/json' },
        });
      if (url.pathname.endsWith('/profiles')) return json(200, profileRow());
      if (url.pathname.endsWith('/projects')) {
        if (!project) {
          return json(406, {
            code: 'PGRST116',
            message: 'JSON object requested, multiple (or no) rows returned',
            details: 'The result contains 0 rows',
            hint: null,
          });
        }
        return json(200, project);
      }
      if (url.pathname.endsWith('/db_schema_cache') && tables) {
        return json(200, [{ tables, schema_json: { tables }, last_synced_at: null }]);
      }
      return json(200, []);
    }),
  );
}

function project(id: string, db_provider: string, theme_color = 'emerald') {
  return {
    id,
    user_id: 'user-1',
    name: `Shop ${db_provider}`,
    db_provider,
    db_type: 'postgres',
    workspace_id: null,
    theme_color,
    created_at: '2026-12-01T00:00:00Z',
    updated_at: '2026-12-01T00:00:00Z',
  };
}

const nav = () => within(screen.getByLabelText('Project navigation'));

afterEach(() => {
  vi.unstubAllGlobals();
  vi.mocked(callService).mockReset();
  document.documentElement.removeAttribute('style');
});

describe('project shell', () => {
  it('applies the project colour while shown and removes it on leaving', async () => {
    forgetProjectTables('p-theme');
    stubBackend({ project: project('p-theme', 'neon', 'emerald'), tables: [] });
    const view = renderAt('/project/p-theme');
    await screen.findByRole('heading', { name: 'Overview', level: 1 }, LOAD);
    expect(document.documentElement.style.getPropertyValue('--primary')).toBe('160 84% 39%');
    expect(screen.getByTestId('project-header-name')).toHaveTextContent('Shop neon');
    view.unmount();
    expect(document.documentElement.style.getPropertyValue('--primary')).toBe('');
  });

  it('a missing project shows "Project not found" and leaves the colours alone', async () => {
    stubBackend({ project: null });
    renderAt('/project/p-gone');
    expect(await screen.findByText('Project not found', undefined, LOAD)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Go back' })).toBeInTheDocument();
    expect(document.documentElement.style.getPropertyValue('--primary')).toBe('');
  });

  it('groups the cached tables by category, with aliases and a working rename', async () => {
    forgetProjectTables('p-groups');
    localStorage.setItem('table_aliases_p-groups', JSON.stringify({ widgets: 'Gadgets' }));
    stubBackend({
      project: project('p-groups', 'neon'),
      tables: ['tbl_user_profiles', 'order_items', 'widgets', 'rpc/hidden'],
    });
    renderAt('/project/p-groups');
    const profiles = await screen.findByRole('link', { name: 'User Profiles' }, LOAD);
    expect(profiles).toHaveAttribute('href', '/project/p-groups/table/tbl_user_profiles');
    expect(nav().getByText('Tables (3)')).toBeInTheDocument();
    const groups = nav()
      .getAllByTestId('table-group')
      .map((g) => g.textContent);
    expect(groups).toEqual(['Users & Auth1', 'Commerce1', 'Other1']);
    expect(nav().getByRole('link', { name: 'Gadgets' })).toBeInTheDocument();
    expect(nav().queryByText(/hidden/)).not.toBeInTheDocument();

    fireEvent.contextMenu(nav().getByRole('link', { name: 'Order Items' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: /Rename/ }));
    const field = await screen.findByRole('textbox', { name: 'Table display name' });
    fireEvent.change(field, { target: { value: '  Line Items ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await nav().findByRole('link', { name: 'Line Items' })).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('table_aliases_p-groups') ?? '{}')).toEqual({
      widgets: 'Gadgets',
      order_items: 'Line Items',
    });
    localStorage.clear();
  });

  it('a Firebase project lists its auth entry first, linked to the auth users page', async () => {
    forgetProjectTables('p-fire');
    stubBackend({ project: project('p-fire', 'firebase'), tables: ['posts'] });
    renderAt('/project/p-fire');
    const auth = await screen.findByRole('link', { name: FIREBASE_AUTH_ENTRY }, LOAD);
    expect(auth).toHaveAttribute('href', '/project/p-fire/firebase-auth');
    expect(nav().getByText('Collections (2)')).toBeInTheDocument();
  });

  it('opening a table reads its first page once: the shell starts it under the key the view reads', async () => {
    forgetProjectTables('p-open');
    stubBackend({ project: project('p-open', 'neon'), tables: ['orders'] });
    vi.mocked(callService).mockImplementation(async (_name, body) => {
      const b = body as Record<string, unknown>;
      if (b.action === 'table-data') return { data: [{ id: 7, total: 12 }], count: 1 };
      return {};
    });
    // The application's own cache policy: a page read a moment ago is fresh for the view.
    render(
      <QueryClientProvider client={createQueryClient()}>
        <MemoryRouter initialEntries={['/project/p-open/table/orders']}>
          <AuthContext.Provider value={authValue('signed-in')}>
            <AppRoutes />
          </AuthContext.Provider>
        </MemoryRouter>
      </QueryClientProvider>,
    );
    await screen.findByRole('button', { name: 'Open row' }, LOAD);
    const pageReads = vi
      .mocked(callService)
      .mock.calls.filter(([, body]) => (body as Record<string, unknown>).action === 'table-data');
    expect(pageReads).toEqual([
      [
        'project-proxy',
        expect.objectContaining({ table: 'orders', offset: 0, limit: 25 }),
        expect.anything(),
      ],
    ]);
  });

  it('a MongoDB project offers exactly Overview, Notifications and Settings', async () => {
    forgetProjectTables('p-mongo');
    stubBackend({ project: project('p-mongo', 'mongodb'), tables: [] });
    renderAt('/project/p-mongo');
    await screen.findByRole('heading', { name: 'Overview', level: 1 }, LOAD);
    await waitFor(() => expect(nav().getByText('No tables found')).toBeInTheDocument(), LOAD);
    const navGroup = nav().getByText('Navigation').parentElement as HTMLElement;
    expect(
      within(navGroup)
        .getAllByRole('link')
        .map((l) => l.textContent),
    ).toEqual(['Overview', 'Notifications', 'Settings']);
  });
});
