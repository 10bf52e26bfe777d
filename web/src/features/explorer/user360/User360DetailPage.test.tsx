import { fireEvent, screen, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { renderRoutes } from '@/features/accounts/testing';
import { User360DetailPage } from './User360DetailPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Shop', db_provider: 'supabase' } }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);

// A profile whose user row and related rows carry credentials; none may reach the screen.
const profile = {
  user: {
    id: 7,
    email: 'ada@example.com',
    encrypted_password: 'SECRET-PW',
    api_token: 'SECRET-TOKEN',
    is_admin: true,
    created_at: '2024-03-01T10:00:00Z',
  },
  relationships: {
    support_tickets: [
      { id: 1, subject: 'Cannot sign in', status: 'open', reset_token: 'SECRET-RESET' },
      { id: 2, subject: 'Refund', status: 'closed', reset_token: 'SECRET-RESET-2' },
    ],
    api_keys: [{ id: 9, label: 'ci', key_hash: 'SECRET-HASH' }],
    orders: [],
  },
  stats: { relationship_counts: { support_tickets: 2, api_keys: 1, orders: 0 }, total_related: 3 },
  entity: {
    table_name: 'users',
    primary_key_column: 'id',
    display_column: null,
    avatar_column: null,
    tracking_mode: 'manual',
  },
};

function open(pk = '7') {
  return renderRoutes(
    { '/project/:id/user360/:userPk': <User360DetailPage /> },
    { at: `/project/p1/user360/${encodeURIComponent(pk)}` },
  );
}

beforeEach(() => vi.clearAllMocks());

it('shows the profile, its tabs and the print report without any credential value', async () => {
  call.mockResolvedValue(profile);
  const { container } = open();
  expect(screen.getByText('Compiling User 360° Profile...')).toBeInTheDocument();
  expect(await screen.findByTestId('user360-name')).toHaveTextContent('ada@example.com');
  expect(call).toHaveBeenCalledWith(
    'project-proxy',
    { project_id: 'p1', action: 'user360-profile', payload: { user_pk: '7' } },
    expect.anything(),
  );
  expect(screen.getByText('Joined March 1, 2024')).toBeInTheDocument();
  expect(screen.getByText('manual')).toBeInTheDocument();

  const details = screen.getByTestId('user360-details');
  expect(within(details).getByText('is admin').nextSibling).toHaveTextContent('Yes');
  expect(within(details).queryByText(/password|token/)).toBeNull();

  const tabs = screen.getAllByRole('tab').map((t) => t.textContent);
  expect(tabs).toEqual(['Overview', 'Support tickets2', 'Api keys1', 'Orders0']);
  expect(screen.getByRole('heading', { name: 'support tickets' })).toBeInTheDocument();
  expect(screen.getByText('No records found matching user id')).toBeInTheDocument();

  // The print report is in the page (shown only on paper) and lists every table with rows.
  const report = screen.getByTestId('user360-print');
  expect(within(report).getByText('support tickets (2)')).toBeInTheDocument();
  expect(within(report).getByText('api keys (1)')).toBeInTheDocument();
  expect(within(report).queryByText(/orders/)).toBeNull();

  fireEvent.mouseDown(screen.getByRole('tab', { name: /Api keys/ }));
  const panel = await screen.findByRole('tabpanel');
  expect(await within(panel).findByRole('columnheader', { name: 'label' })).toBeInTheDocument();
  expect(within(panel).queryByRole('columnheader', { name: 'key_hash' })).toBeNull();

  expect(container.textContent).not.toMatch(/SECRET|key_hash|reset_token|encrypted_password/);
});

it('opens a related tab from its overview card and says when a table is empty', async () => {
  call.mockResolvedValue(profile);
  open();
  fireEvent.click(await screen.findByRole('heading', { name: 'orders' }));
  expect(await screen.findByText('No orders found')).toBeInTheDocument();
  expect(screen.getByText('This user has no connected records here.')).toBeInTheDocument();
});

it('falls back to the key for the name and pages long related tables', async () => {
  const rows = Array.from({ length: 12 }, (_, i) => ({
    c1: i,
    c2: 'b',
    c3: 'c',
    c4: 'd',
    c5: 'e',
    c6: 'f',
    c7: 'g',
    c8: 'h',
    c9: 'i',
    c10: 'j',
  }));
  call.mockResolvedValue({
    ...profile,
    user: { id: 'u/1' },
    relationships: { events: rows },
    stats: { relationship_counts: { events: 140 }, total_related: 140 },
    entity: { ...profile.entity, tracking_mode: undefined },
  });
  open('u/1');
  expect(await screen.findByTestId('user360-name')).toHaveTextContent('u/1');
  expect(screen.getByText('ID: u/1')).toBeInTheDocument();
  expect(screen.getByText('Auto')).toBeInTheDocument();
  fireEvent.mouseDown(screen.getByRole('tab', { name: /Events/ }));
  const table = await within(await screen.findByRole('tabpanel')).findByRole('table');
  expect(
    within(table)
      .getAllByRole('columnheader')
      .map((h) => h.textContent),
  ).toEqual(['c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', '...']);
  expect(within(table).getAllByRole('row')).toHaveLength(11);
  expect(within(table).getAllByText('+2 cols')).toHaveLength(10);
  expect(screen.getByText('Showing 10 of 140 rows')).toBeInTheDocument();
});

it('reports an unknown user once, without retrying', async () => {
  call.mockRejectedValue(
    new EdgeFunctionError('User not found', 'ERR-ABCDEFGH', 404, 'project-proxy'),
  );
  open('404');
  expect(await screen.findByText('Failed to load profile')).toBeInTheDocument();
  expect(screen.getByText('User not found')).toBeInTheDocument();
  expect(call).toHaveBeenCalledTimes(1);
});

it('prints the page with Export PDF', async () => {
  call.mockResolvedValue(profile);
  const print = vi.spyOn(window, 'print').mockImplementation(() => {});
  open();
  await screen.findByTestId('user360-name');
  fireEvent.click(screen.getByRole('button', { name: /Export PDF/ }));
  expect(print).toHaveBeenCalledTimes(1);
});
