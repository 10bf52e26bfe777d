import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Session } from '@supabase/auth-js';
import { backend } from '@/backend/client';
import { toast } from '@/components/ui/use-toast';
import { ADA, installDomShims, renderRoutes } from '@/features/accounts/testing';
import { HealthDetailPage } from './HealthDetailPage';
import { HealthOverviewPage } from './HealthOverviewPage';

vi.mock('@/components/ui/use-toast', () => ({ toast: vi.fn() }));
// jsdom lays nothing out, so charts would only warn about their zero size.
vi.mock('./HealthCharts', () => ({
  CardHistoryChart: () => null,
  ConnectionHistoryChart: () => null,
  DatabaseSizeChart: () => null,
}));
vi.setConfig({ testTimeout: 20_000 });

const PROJECTS = [
  { id: 'p1', name: 'Shop', db_provider: 'custom_postgres' },
  { id: 'p2', name: 'Ledger', db_provider: 'mysql' },
];
const HEALTHY = { active_connections: 5, max_connections: 100, db_size_mb: 7, table_count: 3 };

type Answer = [number, unknown];

/**
 * The backend over HTTP: the projects, the snapshot table (reads answer nothing stored, inserts
 * answer `insert`) and the measurement of each project.
 */
function serve(measure: Record<string, Answer>, insert: Answer = [201, undefined]) {
  const inserted: unknown[] = [];
  const fetchMock = vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const body = typeof init?.body === 'string' && init.body ? JSON.parse(init.body) : null;
    const answer = ([status, value]: Answer) =>
      new Response(value === undefined ? null : JSON.stringify(value), {
        status,
        headers: { 'Content-Type': 'application/json' },
      });
    if (url.pathname.endsWith('/rest/v1/projects')) {
      // The single-project read asks for one object by id.
      const one = url.searchParams.get('id');
      return answer([200, one ? PROJECTS.find((p) => `eq.${p.id}` === one) : PROJECTS]);
    }
    if (url.pathname.endsWith('/rest/v1/project_health_snapshots')) {
      if (init?.method !== 'POST') return answer([200, []]);
      inserted.push(body);
      return answer(insert);
    }
    if (url.pathname.endsWith('/functions/v1/workspace-health-proxy')) {
      return answer(measure[(body as { project_id: string }).project_id]);
    }
    throw new Error(`unexpected request to ${url.pathname}`);
  });
  vi.stubGlobal('fetch', fetchMock);
  return { inserted };
}

beforeAll(installDomShims);
beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(backend.auth, 'getSession').mockResolvedValue({
    data: { session: { user: ADA, access_token: 'token' } as Session },
    error: null,
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('detail refresh', () => {
  const open = () =>
    renderRoutes({ '/health/:projectId': <HealthDetailPage /> }, { at: '/health/p1' });

  it.each<[string, Answer, Answer, object, number]>([
    [
      'a stored check',
      [200, { ...HEALTHY, cache_hit: false }],
      [201, undefined],
      { title: 'Health Check Complete', description: 'Fresh metrics collected.' },
      1,
    ],
    [
      'a check whose snapshot is refused',
      [200, HEALTHY],
      [403, { message: 'new row violates row-level security policy', code: '42501' }],
      { variant: 'destructive', title: 'Snapshot not saved' },
      1,
    ],
    [
      'a measurement that fails',
      [502, { error: 'Could not reach the database', error_ref: 'ERR-ABCDEFGH' }],
      [201, undefined],
      { variant: 'destructive', title: 'Error', description: 'Could not reach the database' },
      0,
    ],
  ])('reports %s', async (_name, measured, insert, shown, inserts) => {
    const { inserted } = serve({ p1: measured }, insert);
    open();
    await screen.findByRole('heading', { name: 'Shop' });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining(shown)));
    expect(toast).toHaveBeenCalledTimes(1);
    expect(inserted).toHaveLength(inserts);
    if (inserts) {
      expect(inserted[0]).toMatchObject({
        project_id: 'p1',
        user_id: ADA.id,
        status: 'healthy',
        active_connections: 5,
        max_connections: 100,
        edge_function_count: 0,
      });
    }
    await waitFor(() => expect(screen.getByRole('button', { name: 'Refresh' })).toBeEnabled());
  });
});

describe('overview scan', () => {
  it('grades each project, marks a failed one unknown and goes on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { inserted } = serve({
      p1: [502, { error: 'Connection refused', error_ref: 'ERR-ABCDEFGH' }],
      p2: [200, { active_connections: 95, max_connections: 100, provider: 'mysql' }],
    });
    renderRoutes({ '/health': <HealthOverviewPage /> }, { at: '/health' });
    await screen.findByRole('heading', { name: 'Workspace Health' });
    expect(screen.getByTestId('count-unknown')).toHaveTextContent('2');

    fireEvent.click(screen.getByRole('button', { name: /Refresh All/ }));
    expect(await screen.findByRole('button', { name: /Wait \d+s/ })).toBeDisabled();
    await waitFor(
      () =>
        expect(toast).toHaveBeenCalledWith({
          title: 'Health Scan Complete',
          description: 'All database metrics have been synchronized.',
        }),
      { timeout: 10_000 },
    );

    const cards = screen.getAllByTestId('health-card');
    // Warning ranks before unknown.
    expect(cards.map((c) => c.getAttribute('data-status'))).toEqual(['warning', 'unknown']);
    expect(within(cards[0]).getAllByText('High connection usage: 95%')).toHaveLength(1);
    expect(within(cards[1]).getByText('Connection refused')).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith('Health check failed for Shop:', expect.anything());
    expect(inserted).toEqual([expect.objectContaining({ project_id: 'p2', status: 'warning' })]);
    expect(screen.getByText('Active System Warnings')).toBeInTheDocument();
  });
});
