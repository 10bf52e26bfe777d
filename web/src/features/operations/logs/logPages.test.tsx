import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { installDomShims, renderRoutes } from '@/features/accounts/testing';
import type { FunctionLogAnswer } from './data';
import { LiveLogsPanel } from './LiveLogsPanel';
import { LogsCenterPage } from './LogsCenterPage';
import { ProjectLogsPage } from './ProjectLogsPage';
import type { LogEntry } from './types';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProjects: () => ({
    data: [
      { id: 'p1', name: 'Shop' },
      { id: 'p2', name: 'Ledger' },
    ],
  }),
  useProject: () => ({ data: { id: 'p1', name: 'Shop' } }),
}));

vi.setConfig({ testTimeout: 20_000 });

function entry(id: string, fields: Partial<LogEntry>): LogEntry {
  return {
    id,
    project_id: 'p1',
    level: 'info',
    source: 'app',
    message: `message ${id}`,
    metadata: {},
    created_at: '2026-03-04T10:20:30Z',
    ...fields,
  };
}

const ENTRIES = [
  entry('a', { level: 'error', message: 'relation "nope" does not exist' }),
  entry('b', { level: 'Error', project_id: 'p2' }),
  entry('c', { level: 'ERROR', project_id: 'gone' }),
  entry('d', { level: 'warning', metadata: { table: 'orders', row: { id: 7 } } }),
  entry('e', { level: '', source: null }),
];

/** `project_logs` over HTTP; the answer depends on the `project_id` filter. */
function serveProjectLogs(rows: LogEntry[]) {
  const urls: URL[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request) => {
      const url = new URL(String(input instanceof Request ? input.url : input));
      urls.push(url);
      const filter = url.searchParams.get('project_id');
      return Response.json(filter ? rows.filter((r) => `eq.${r.project_id}` === filter) : rows);
    }),
  );
  return urls;
}

beforeAll(installDomShims);
beforeEach(() => vi.clearAllMocks());
afterEach(() => vi.unstubAllGlobals());

describe('Logs Center', () => {
  it('counts over all rows, collapses the cases of a level and colours each badge by it', async () => {
    const urls = serveProjectLogs(ENTRIES);
    renderRoutes({ '/logs': <LogsCenterPage /> }, { at: '/logs' });
    const stream = await screen.findByRole('list', { name: 'Event stream' });
    expect(screen.getByText('Event Stream (5)')).toBeInTheDocument();
    const counter = (label: string) => screen.getByText(label).nextSibling?.textContent;
    expect(counter('Total Events')).toBe('5');
    expect(counter('Errors (Last 500)')).toBe('3');
    expect(counter('Warnings')).toBe('1');

    const badges = within(stream).getAllByText(/^(error|Error|ERROR|warning|INFO)$/);
    expect(badges.map((b) => [b.textContent, b.dataset.tone])).toEqual([
      ['error', 'error'],
      ['Error', 'error'],
      ['ERROR', 'error'],
      ['warning', 'warning'],
      ['INFO', 'normal'],
    ]);
    expect(within(stream).getByText('Ledger')).toBeInTheDocument();
    expect(within(stream).getByText('Unknown Project')).toBeInTheDocument();

    const query = urls[0].searchParams;
    expect(query.get('order')).toBe('created_at.desc');
    expect(query.get('limit')).toBe('500');
    expect(query.has('project_id')).toBe(false);
  });

  it('finds a value that only occurs inside metadata, and shows the metadata on demand', async () => {
    serveProjectLogs(ENTRIES);
    renderRoutes({ '/logs': <LogsCenterPage /> }, { at: '/logs' });
    await screen.findByRole('list', { name: 'Event stream' });
    fireEvent.change(screen.getByPlaceholderText('Search logs, metadata...'), {
      target: { value: 'ORDERS' },
    });
    expect(screen.getByText('Event Stream (1)')).toBeInTheDocument();
    fireEvent.click(screen.getByText('View Metadata'));
    expect(await screen.findByText('{"id":7}')).toBeInTheDocument();

    fireEvent.change(screen.getByPlaceholderText('Search logs, metadata...'), {
      target: { value: '2026-03-04' },
    });
    expect(screen.getByText('No logs found')).toBeInTheDocument();
  });

  it('reads one project when chosen and then names no project on the rows', async () => {
    const urls = serveProjectLogs(ENTRIES);
    renderRoutes({ '/logs': <LogsCenterPage /> }, { at: '/logs' });
    await screen.findByRole('list', { name: 'Event stream' });
    fireEvent.click(screen.getByRole('combobox', { name: 'Project Filter' }));
    fireEvent.click(await screen.findByRole('option', { name: 'Ledger' }));
    await waitFor(() => expect(screen.getByText('Event Stream (1)')).toBeInTheDocument());
    expect(urls.at(-1)?.searchParams.get('project_id')).toBe('eq.p2');
    const stream = screen.getByRole('list', { name: 'Event stream' });
    expect(within(stream).queryByText('Ledger')).not.toBeInTheDocument();
  });
});

describe('project log page', () => {
  it('asks the project for its log and narrows it by level and search', async () => {
    vi.mocked(callService).mockResolvedValue({ logs: ENTRIES });
    renderRoutes({ '/project/:id/logs': <ProjectLogsPage /> }, { at: '/project/p1/logs' });
    await screen.findByRole('list', { name: 'Log stream' });
    expect(callService).toHaveBeenCalledWith(
      'project-proxy',
      { project_id: 'p1', action: 'logs-center' },
      expect.anything(),
    );
    expect(screen.getByText('5 item(s)')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('combobox', { name: 'Level' }));
    const options = await screen.findAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['All levels', 'error', 'warning']);
    fireEvent.click(screen.getByRole('option', { name: 'error' }));
    expect(screen.getByText('3 item(s)')).toBeInTheDocument();

    fireEvent.change(screen.getByPlaceholderText('Search message or metadata...'), {
      target: { value: '  2026-03-04 ' },
    });
    expect(screen.getByText('3 item(s)')).toBeInTheDocument();
  });

  it('treats an answer without logs as an empty list', async () => {
    vi.mocked(callService).mockResolvedValue({});
    renderRoutes({ '/project/:id/logs': <ProjectLogsPage /> }, { at: '/project/p1/logs' });
    expect(await screen.findByText('No logs match the current filters.')).toBeInTheDocument();
    expect(screen.getByText('0 item(s)')).toBeInTheDocument();
  });
});

describe('LiveLogsPanel', () => {
  it('shows the records with their fallbacks, a red status from 400 on, and scrolls to the newest', async () => {
    const fetcher = vi.fn(async (): Promise<FunctionLogAnswer> => ({
      logs: [
        { id: 1, method: 'GET', status_code: 200, path: '/ok', host: 'fn.example' },
        { id: 2, status_code: 404, url: 'https://fn.example/missing' },
        { event_message: 'booted' },
      ],
      error: null,
    }));
    Object.defineProperty(HTMLElement.prototype, 'scrollHeight', {
      configurable: true,
      value: 900,
    });
    render(<LiveLogsPanel projectId="p1" slug="hello" fetcher={fetcher} />);
    const scroller = await screen.findByTestId('live-logs-scroll');
    // The panel scrolls once its records have rendered, which may be a tick after it appears.
    await waitFor(() => expect(scroller.scrollTop).toBe(900));
    expect(within(scroller).getByText('404').className).toMatch(/destructive/);
    expect(within(scroller).getByText('200').className).not.toMatch(/destructive/);
    expect(within(scroller).getByText('?')).toBeInTheDocument();
    expect(within(scroller).getAllByText('POST')).toHaveLength(2);
    expect(within(scroller).getByText('host: fn.example')).toBeInTheDocument();
    expect(within(scroller).getByText('booted')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Show Raw' }));
    expect(within(scroller).getAllByText('{}')).toHaveLength(3);
    delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
  });

  it('shows an answered error with the token hint and keeps polling', async () => {
    vi.useFakeTimers();
    try {
      const fetcher = vi.fn(async () => ({
        logs: [],
        error: 'Management API access token is not configured for this project',
      }));
      render(<LiveLogsPanel projectId="p1" slug="hello" fetcher={fetcher} />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByRole('alert')).toHaveTextContent(
        'Management API access token is not configured for this project',
      );
      expect(screen.getByRole('alert')).toHaveTextContent(
        'Make sure a Management API access token is configured in your project.',
      );
      await act(() => vi.advanceTimersByTimeAsync(5_000));
      expect(fetcher).toHaveBeenCalledTimes(2);
      fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
      expect(screen.getByRole('button', { name: 'Resume' })).toBeInTheDocument();
      expect(screen.queryByTestId('live-indicator')).not.toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('says so when the function has no logs yet', async () => {
    render(
      <LiveLogsPanel
        projectId="p1"
        slug="hello"
        fetcher={async () => ({ logs: [], error: null })}
      />,
    );
    expect(await screen.findByText('No logs yet')).toBeInTheDocument();
    expect(screen.getByText('Invoke the function to see logs appear here')).toBeInTheDocument();
  });
});
