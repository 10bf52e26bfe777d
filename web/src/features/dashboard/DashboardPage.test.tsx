import { act, configure, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { renderRoutes } from '@/features/accounts/testing';
import { DashboardPage } from './DashboardPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 10_000 });

const PROJECTS = [
  {
    id: 'p-pg',
    user_id: 'user-1',
    name: 'billing',
    db_provider: 'custom_postgres',
    db_type: 'postgres',
    workspace_id: null,
    theme_color: 'violet',
    created_at: '2026-03-01T10:00:00Z',
    updated_at: '2026-03-01T10:00:00Z',
  },
  {
    id: 'p-my',
    user_id: 'user-1',
    name: 'Archive',
    db_provider: 'mysql',
    db_type: 'mysql',
    workspace_id: null,
    theme_color: 'blue',
    created_at: '2026-01-01T10:00:00Z',
    updated_at: '2026-01-01T10:00:00Z',
  },
  {
    id: 'p-sb',
    user_id: 'user-1',
    name: 'auth app',
    db_provider: 'supabase',
    db_type: 'postgres',
    workspace_id: null,
    theme_color: 'emerald',
    created_at: '2025-12-01T10:00:00Z',
    updated_at: '2025-12-01T10:00:00Z',
  },
  {
    id: 'p-odd',
    user_id: 'user-1',
    name: 'Cockroach',
    db_provider: 'cockroach',
    db_type: 'postgres',
    workspace_id: null,
    theme_color: null,
    created_at: '2026-02-01T10:00:00Z',
    updated_at: '2026-02-01T10:00:00Z',
  },
];

/** Table reads over HTTP: the project list (or its failure), descriptors, an empty cache. */
function stubTables(projects: unknown[] | 'fail') {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request) => {
      const url = decodeURIComponent(String(input instanceof Request ? input.url : input));
      const json = (status: number, body: unknown) =>
        new Response(JSON.stringify(body), {
          status,
          headers: { 'Content-Type': 'application/json' },
        });
      if (url.includes('/rest/v1/projects?select=id,supabase_url')) {
        return json(200, [
          { id: 'p-pg', connection_host: 'postgres://db.internal:5432/billing' },
          { id: 'p-sb', supabase_url: 'https://abc.supabase.co' },
        ]);
      }
      if (url.includes('/rest/v1/projects')) {
        return projects === 'fail'
          ? json(500, { code: 'XX000', message: 'boom', details: null, hint: null })
          : json(200, projects);
      }
      if (url.includes('/rest/v1/db_schema_cache') && url.includes('p-sb')) {
        // The synced schema of the Supabase project: counts without a live call. The cards ask
        // together, so the read names every project and only this one has a row.
        expect(url).toMatch(/db_connection_id=in\.\(/);
        return json(200, [
          {
            db_connection_id: 'p-sb',
            tables: [],
            schema_json: { table_count: 5, user_count: 8 },
            last_synced_at: null,
          },
        ]);
      }
      if (url.includes('/rest/v1/profiles')) {
        return json(200, { id: 'x', user_id: 'user-1', workspace_name: 'Analytical' });
      }
      return json(200, []);
    }),
  );
}

// jsdom lacks what the Radix drop-down calls when it opens.
Element.prototype.scrollIntoView ??= () => {};

beforeEach(() => {
  localStorage.clear();
  vi.mocked(callService).mockImplementation(async (name: string, body?: unknown) => {
    const action = (body as { action?: string } | undefined)?.action;
    if (name === 'fetch-neon-schema' && action === 'fetch-schema') {
      return { tables: [{ name: 'invoices' }, { name: 'payments' }], table_count: 2 };
    }
    if (name === 'project-proxy' && action === 'mysql-get-tables') {
      return { tables: ['a', 'b', 'c'] };
    }
    return {};
  });
});
afterEach(() => vi.unstubAllGlobals());

const cards = () => screen.queryAllByTestId('project-card');
const names = () => cards().map((c) => c.getAttribute('aria-label'));

function render() {
  return renderRoutes({ '/': <DashboardPage /> }, { at: '/' });
}

it('draws a card per project with its live counts, subtitle and badge', async () => {
  stubTables(PROJECTS);
  render();
  expect(screen.getAllByTestId('project-card-placeholder')).toHaveLength(3);
  await waitFor(() => expect(names()).toEqual(['billing', 'Cockroach', 'Archive', 'auth app']));
  await waitFor(() => expect(document.title).toBe('Analytical | Varnel'));

  const pg = screen.getByRole('link', { name: 'billing' });
  expect(pg).toHaveAttribute('href', '/project/p-pg');
  // The host and database stand in for the connection string.
  expect(within(pg).getByTitle('postgres://db.internal:5432/billing')).toBeInTheDocument();
  expect(within(pg).getByText('postgres')).toBeInTheDocument();
  expect(within(pg).getByRole('img', { name: 'PostgreSQL' })).toHaveAttribute('src', '/neon.png');
  await waitFor(() => expect(pg).toHaveTextContent('2 Tables'));

  const my = screen.getByRole('link', { name: 'Archive' });
  await waitFor(() => expect(my).toHaveTextContent('3 Tables'));
  expect(within(my).getByTitle('—')).toBeInTheDocument();

  const sb = screen.getByRole('link', { name: 'auth app' });
  await waitFor(() => expect(sb).toHaveTextContent('5 Tables8 Users'));
  expect(within(sb).getByTitle('https://abc.supabase.co')).toBeInTheDocument();
  expect(vi.mocked(callService)).not.toHaveBeenCalledWith(
    'project-proxy',
    expect.objectContaining({ project_id: 'p-sb' }),
  );

  // An unknown kind: letter square, raw kind as badge, no read.
  const odd = screen.getByRole('link', { name: 'Cockroach' });
  expect(within(odd).getByRole('img', { name: 'cockroach' })).toHaveTextContent('C');
  expect(within(odd).getByText('cockroach')).toBeInTheDocument();
  expect(odd).toHaveTextContent('...');
});

it('filters by search and platform without reading the list again, and "Clear Filters" keeps the sort', async () => {
  stubTables(PROJECTS);
  render();
  await waitFor(() => expect(cards()).toHaveLength(4));
  // Filtering works on the loaded list: the project list is not read again.
  const listReads = () =>
    vi.mocked(fetch).mock.calls.filter(([u]) => String(u).includes('/rest/v1/projects')).length;
  const reads = listReads();

  // Sort by name (locale order), then search for something absent.
  const sort = screen.getByRole('combobox', { name: 'Sort by' });
  fireEvent.keyDown(sort, { key: 'Enter' });
  fireEvent.keyDown(await screen.findByRole('option', { name: 'Name (A-Z)' }), { key: 'Enter' });
  await waitFor(() => expect(names()).toEqual(['Archive', 'auth app', 'billing', 'Cockroach']));

  fireEvent.mouseDown(screen.getByRole('tab', { name: 'MySQL' }));
  expect(names()).toEqual(['Archive']);

  const search = screen.getByPlaceholderText('Search projects...');
  fireEvent.change(search, { target: { value: 'nothing like it' } });
  expect(cards()).toHaveLength(0);
  expect(screen.getByText('No results found')).toBeInTheDocument();

  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Clear Filters' })));
  expect(search).toHaveValue('');
  expect(screen.getByRole('tab', { name: 'All' })).toHaveAttribute('aria-selected', 'true');
  expect(names()).toEqual(['Archive', 'auth app', 'billing', 'Cockroach']);
  expect(listReads()).toBe(reads);
});

it.each([
  [[], 'No projects yet', 'Add your first database project'],
  ['fail' as const, 'No results found', "We couldn't find any projects"],
])('with projects %j the dashed card says %s', async (projects, heading, text) => {
  stubTables(projects);
  render();
  expect(await screen.findByRole('heading', { name: heading })).toBeInTheDocument();
  expect(screen.getByText(new RegExp(text))).toBeInTheDocument();
  if (heading === 'No projects yet') {
    const adds = screen.getAllByRole('link', { name: 'Add Project' });
    expect(adds).toHaveLength(2);
    for (const link of adds) expect(link).toHaveAttribute('href', '/add-project');
  }
});

it('offers the finance and quick-action links', async () => {
  stubTables([]);
  render();
  await screen.findByRole('heading', { name: 'No projects yet' });
  const hrefs = Object.fromEntries(
    ['Finance', 'Varnel Agent', 'Health Monitor', 'Logs Center', 'Settings'].map((name) => [
      name,
      screen.getByRole('link', { name }).getAttribute('href'),
    ]),
  );
  expect(hrefs).toEqual({
    Finance: '/finance/overview',
    'Varnel Agent': '/agent',
    'Health Monitor': '/health',
    'Logs Center': '/logs',
    Settings: '/settings',
  });
});
