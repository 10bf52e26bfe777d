import { configure, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { renderRoutes } from '@/features/accounts/testing';
import { MonitoringPage } from './MonitoringPage';
import { ProjectMonitoringPage } from './ProjectMonitoringPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 10_000 });

const project = (id: string, name: string, created_at: string) => ({
  id,
  user_id: 'user-1',
  name,
  db_provider: 'custom_postgres',
  db_type: 'postgres',
  workspace_id: null,
  theme_color: null,
  created_at,
  updated_at: created_at,
});

/** Table reads over HTTP: the project list and one project; everything else is empty. */
function stubTables(projects: unknown[]) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
      const url = decodeURIComponent(String(input instanceof Request ? input.url : input));
      const single = new Headers(init?.headers).get('Accept')?.includes('vnd.pgrst.object');
      const body = url.includes('/rest/v1/projects')
        ? single
          ? projects[0]
          : projects
        : url.includes('/rest/v1/profiles')
          ? { id: 'x', user_id: 'user-1', workspace_name: 'Analytical' }
          : [];
      return new Response(JSON.stringify(body), {
        status: 200,
        headers: { 'Content-Type': 'application/json' },
      });
    }),
  );
}

/** The monitoring answers, one per call; the last one repeats. */
function answerMonitoring(...answers: Array<unknown | Error>) {
  const calls: unknown[] = [];
  vi.mocked(callService).mockImplementation(async (_name: string, body?: unknown) => {
    calls.push(body);
    const next = answers.length > 1 ? answers.shift() : answers[0];
    if (next instanceof Error) throw next;
    return next as never;
  });
  return calls;
}

const kpi = (label: string) => screen.getByRole('generic', { name: label });

beforeEach(() => {
  vi.mocked(callService).mockReset();
});
afterEach(() => vi.unstubAllGlobals());

describe('workspace monitoring', () => {
  it('monitors the newest project and shows zeros while it has no data', async () => {
    stubTables([
      project('p-new', 'Billing', '2026-05-02T00:00:00Z'),
      project('p-old', 'Archive', '2026-01-01T00:00:00Z'),
    ]);
    const calls = answerMonitoring({});
    renderRoutes({ '/monitoring': <MonitoringPage /> }, { at: '/monitoring' });

    await screen.findByText('Project: Billing');
    await screen.findByText('No data available');
    expect(calls[0]).toEqual({ project_id: 'p-new', action: 'monitoring-overview' });
    expect(screen.getByTestId('monitoring-status')).toHaveTextContent('Status: —');
    for (const label of ['Queries Today', 'Avg Query Time', 'Errors', 'Active Users']) {
      expect(kpi(label)).toHaveTextContent(/^.+0(ms)?$/);
    }
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeEnabled();
  });

  it('keeps the last answer when a poll fails', async () => {
    stubTables([project('p-1', 'Billing', '2026-05-02T00:00:00Z')]);
    const calls = answerMonitoring(
      {
        status: 'critical',
        kpis: { queries_today: 1234, error_count: 9 },
        metrics: [1, 2],
        recent_errors: [
          { kind: 'lock_wait', source: 'query-exec', message: 'waited 5 s', sql_text: 'UPDATE t' },
        ],
        slow_queries: [{ id: 'no-duration', sql_text: 'SELECT 1' }],
      },
      new EdgeFunctionError('Service unavailable', 'ERR-ABCD1234', 502, 'project-proxy'),
    );
    const { queryClient } = renderRoutes(
      { '/monitoring': <MonitoringPage /> },
      { at: '/monitoring' },
    );
    await waitFor(() =>
      expect(screen.getByTestId('monitoring-status')).toHaveTextContent('Status: CRITICAL'),
    );
    expect(kpi('Queries Today')).toHaveTextContent((1234).toLocaleString());
    expect(kpi('Metric Points')).toHaveTextContent('2');

    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() =>
      expect(queryClient.getQueryState(['monitoring-overview', 'p-1'])?.status).toBe('error'),
    );
    expect(calls).toHaveLength(2);
    expect(screen.getByTestId('monitoring-status')).toHaveTextContent('Status: CRITICAL');
    expect(kpi('Errors')).toHaveTextContent('9');

    fireEvent.mouseDown(screen.getByRole('tab', { name: 'Recent Errors' }));
    const error = await screen.findByTestId('recent-error');
    expect(within(error).getByText('lock_wait')).toBeInTheDocument();
    expect(within(error).getByText('View SQL')).toBeInTheDocument();

    fireEvent.mouseDown(screen.getByRole('tab', { name: 'Slow Queries' }));
    const slow = await screen.findByTestId('slow-query');
    expect(within(slow).getByText('0ms')).toBeInTheDocument();
    expect(within(slow).getByText('View Query')).toBeInTheDocument();
  });

  it('asks for a project first when there is none', async () => {
    stubTables([]);
    answerMonitoring({});
    renderRoutes({ '/monitoring': <MonitoringPage /> }, { at: '/monitoring' });
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'No projects found. Create a project first to view monitoring data.',
    );
    expect(screen.queryByText('Queries Today')).not.toBeInTheDocument();
    expect(callService).not.toHaveBeenCalled();
  });
});

describe('project monitoring', () => {
  it('shows the status as received, the activity levels and the slow-query outcomes', async () => {
    stubTables([project('p-9', 'Shop', '2026-05-02T00:00:00Z')]);
    answerMonitoring({
      status: 'warning',
      activity: [
        { id: 'a1', level: 'ERROR', source: 'query-exec', message: 'line one\nline two' },
        { id: 'a2', message: 'no level' },
      ],
      slow_queries: [
        {
          id: 's1',
          duration_ms: 2300,
          success: false,
          sql_text: 'SELECT pg_sleep(2)',
          error_message: 'cancelled',
        },
        { id: 's2', success: true, sql_text: 'SELECT 1' },
      ],
    });
    renderRoutes(
      { '/project/:id/monitoring': <ProjectMonitoringPage /> },
      { at: '/project/p-9/monitoring' },
    );
    await waitFor(() =>
      expect(screen.getByTestId('monitoring-status')).toHaveTextContent('Status: warning'),
    );
    await waitFor(() => expect(document.title).toBe('Shop | Varnel'));

    expect(screen.getByText('ERROR').getAttribute('data-slot')).toBe('badge');
    expect(screen.getByText('info')).toBeInTheDocument();
    expect(screen.getByText('system')).toBeInTheDocument();
    expect(screen.getByText(/line one\s+line two/)).toHaveClass('whitespace-pre-wrap');

    fireEvent.mouseDown(screen.getByRole('tab', { name: 'Slow queries' }));
    const [failed, ok] = await screen.findAllByTestId('slow-query');
    expect(within(failed).getByText('2300ms')).toBeInTheDocument();
    expect(within(failed).getByText('failed')).toBeInTheDocument();
    expect(within(failed).getByText('cancelled')).toBeInTheDocument();
    expect(within(ok).getByText('0ms')).toBeInTheDocument();
    expect(within(ok).getByText('ok')).toBeInTheDocument();
  });

  it('reads a missing status as healthy', async () => {
    stubTables([project('p-9', 'Shop', '2026-05-02T00:00:00Z')]);
    answerMonitoring({});
    renderRoutes(
      { '/project/:id/monitoring': <ProjectMonitoringPage /> },
      { at: '/project/p-9/monitoring' },
    );
    await screen.findByText('No activity yet.');
    expect(screen.getByTestId('monitoring-status')).toHaveTextContent('Status: healthy');
  });
});
