import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { toast } from '@/components/ui/use-toast';
import { installDomShims, renderRoutes, where } from '@/features/accounts/testing';
import { NotificationsPage } from './NotificationsPage';
import { ProjectNotificationsPage } from './ProjectNotificationsPage';
import type { Notification } from './types';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), {
    success: vi.fn(),
    error: vi.fn(),
    warning: vi.fn(),
    info: vi.fn(),
  }),
}));
const PROJECTS = [
  { id: 'p1', name: 'Shop' },
  { id: 'p2', name: 'Ledger' },
];
vi.mock('@/features/projects/hooks', () => ({
  useProjects: () => ({ data: PROJECTS }),
  useProject: () => ({ data: PROJECTS[0] }),
}));

vi.setConfig({ testTimeout: 20_000 });

function notification(id: string, fields: Partial<Notification> = {}): Notification {
  return {
    id,
    user_id: 'user-1',
    project_id: 'p1',
    title: `Title ${id}`,
    message: '',
    notification_type: 'row_inserted',
    action_required: false,
    action_label: null,
    action_url: null,
    is_read: false,
    read_at: null,
    metadata: {},
    created_at: '2026-01-02T03:04:05Z',
    table_name: 'orders',
    ...fields,
  };
}

interface Sent {
  method: string;
  url: URL;
  body: unknown;
}

/** The notifications table over HTTP: reads answer `rows`; updates answer `updateStatus`. */
function serveNotifications(rows: Notification[], updateStatus = 204) {
  const sent: Sent[] = [];
  const fetchMock = vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const method = init?.method ?? 'GET';
    const body = typeof init?.body === 'string' ? JSON.parse(init.body) : null;
    sent.push({ method, url, body });
    if (!url.pathname.endsWith('/rest/v1/notifications')) throw new Error(`unexpected ${url}`);
    if (method === 'GET') return Response.json(rows);
    if (updateStatus === 204) return new Response(null, { status: 204 });
    return Response.json({ message: 'permission denied', code: '42501' }, { status: updateStatus });
  });
  vi.stubGlobal('fetch', fetchMock);
  return {
    updates: () => sent.filter((s) => s.method === 'PATCH'),
    reads: () => sent.filter((s) => s.method === 'GET'),
  };
}

beforeAll(installDomShims);
beforeEach(() => vi.clearAllMocks());
afterEach(() => vi.unstubAllGlobals());

describe('workspace page', () => {
  const open = () =>
    renderRoutes({ '/notifications': <NotificationsPage /> }, { at: '/notifications' });

  it('reads the newest 100 of the signed-in user and draws each row', async () => {
    const server = serveNotifications([
      notification('n1', {
        message: 'Two rows arrived',
        action_url: '/project/p1/table/orders',
        action_label: '',
      }),
      notification('n2', { project_id: null, table_name: null, is_read: true, title: 'Welcome' }),
    ]);
    open();
    const list = await screen.findByRole('list', { name: 'Notifications' });
    expect(within(list).getByText('Shop - orders: Title n1')).toBeInTheDocument();
    expect(within(list).getByText('Two rows arrived')).toBeInTheDocument();
    expect(within(list).getByText('Unknown project - general: Welcome')).toBeInTheDocument();
    // Only the unread row offers "Mark read"; only the row with a route offers "Open".
    expect(within(list).getAllByRole('button', { name: 'Mark read' })).toHaveLength(1);
    fireEvent.click(within(list).getByRole('button', { name: 'Open' }));
    expect(where().path).toBe('/project/p1/table/orders');
    expect(server.updates()).toEqual([]);

    const query = server.reads()[0].url.searchParams;
    expect(query.get('user_id')).toBe('eq.user-1');
    expect(query.get('order')).toBe('created_at.desc');
    expect(query.get('limit')).toBe('100');
  });

  it('"Mark all as read" sends every unread loaded row in one update with one time stamp, whatever the filters', async () => {
    const server = serveNotifications([
      notification('n1'),
      notification('n2', { project_id: 'p2' }),
      notification('n3', { is_read: true, project_id: 'p2' }),
      notification('n4', { project_id: null }),
    ]);
    open();
    await screen.findByText('Shop - orders: Title n1');
    fireEvent.click(screen.getByRole('button', { name: 'Read' }));
    expect(screen.queryByText('Shop - orders: Title n1')).not.toBeInTheDocument();

    const before = Date.now();
    fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' }));
    await waitFor(() =>
      expect(toast.success).toHaveBeenCalledWith('Marked 3 notification(s) as read'),
    );
    const [update] = server.updates();
    expect(server.updates()).toHaveLength(1);
    expect(update.url.searchParams.get('id')).toBe('in.(n1,n2,n4)');
    const body = update.body as { is_read: boolean; read_at: string };
    expect(body.is_read).toBe(true);
    expect(body.read_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Date.parse(body.read_at)).toBeGreaterThanOrEqual(before - 1);
    // The lists are read again after the write.
    await waitFor(() => expect(server.reads().length).toBeGreaterThan(1));
  });

  it('reports a failed "Mark all as read" and gives the button back', async () => {
    const server = serveNotifications([notification('n1')], 403);
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    open();
    await screen.findByText('Shop - orders: Title n1');
    const button = screen.getByRole('button', { name: 'Mark all as read' });
    fireEvent.click(button);
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('permission denied'));
    expect(consoleError).toHaveBeenCalledWith('Error marking all as read:', expect.anything());
    expect(server.updates()).toHaveLength(1);
    expect(button).toBeEnabled();
    consoleError.mockRestore();
  });

  it('offers no bulk action when everything loaded is read', async () => {
    serveNotifications([notification('n1', { is_read: true })]);
    open();
    await screen.findByText('Shop - orders: Title n1');
    expect(screen.getByRole('button', { name: 'Mark all as read' })).toBeDisabled();
  });

  it('shows the empty state when no row survives the filters', async () => {
    serveNotifications([notification('n1', { is_read: true })]);
    open();
    await screen.findByText('Shop - orders: Title n1');
    fireEvent.click(screen.getByRole('button', { name: 'Unread' }));
    expect(screen.getByText('No notifications yet')).toBeInTheDocument();
  });
});

describe('project page', () => {
  const open = () =>
    renderRoutes(
      { '/project/:id/notifications': <ProjectNotificationsPage /> },
      { at: '/project/p1/notifications' },
    );

  it('marks an unread notification read, then opens its table with the marker', async () => {
    const server = serveNotifications([notification('n1', { table_name: 'order items' })]);
    open();
    await screen.findByText('NEW');
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(where().path).toBe('/project/p1/table/order%20items'));
    const [update] = server.updates();
    expect(update.url.searchParams.get('id')).toBe('eq.n1');
    expect(update.body).toMatchObject({ is_read: true });
    const query = server.reads()[0].url.searchParams;
    expect(query.get('project_id')).toBe('eq.p1');
    expect(query.get('limit')).toBe('200');
  });

  it('opens an already-read notification at once, with no update', async () => {
    const server = serveNotifications([notification('n1', { is_read: true })]);
    open();
    await screen.findByText('Title n1');
    expect(screen.queryByText('NEW')).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(where().path).toBe('/project/p1/table/orders'));
    expect(server.updates()).toEqual([]);
  });

  it('stays on the page when the mark fails', async () => {
    const server = serveNotifications([notification('n1')], 403);
    open();
    await screen.findByText('NEW');
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(server.updates()).toHaveLength(1));
    expect(where().path).toBe('/project/p1/notifications');
  });

  it('shows its empty state', async () => {
    serveNotifications([]);
    open();
    expect(await screen.findByText('No project notifications yet')).toBeInTheDocument();
  });
});
