import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { renderRoutes } from '@/features/accounts/testing';
import { User360ListPage } from './User360ListPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Shop', db_provider: 'supabase' } }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = { action: string; payload?: { page: number; limit: number; search?: string } };

const ENTITY = {
  table_name: 'users',
  primary_key_column: 'id',
  display_column: 'email',
  avatar_column: null,
  tracking_mode: 'auto',
};

/** 120 users in the backend's pages; a search keeps those whose e-mail contains it. */
function answer(entity: unknown = ENTITY, total = 120) {
  const all = Array.from({ length: total }, (_, i) => ({
    pk: `${String(i).padStart(8, '0')}-uuid-tail`,
    display: i === 0 ? null : `user${i}@example.test`,
    avatar: null,
    raw: i === 1 ? { last_sign_in_at: '2025-01-05T10:00:00Z' } : {},
  }));
  call.mockImplementation(async (_name: string, body?: unknown) => {
    const b = body as Body;
    if (b.action === 'user360-entity') return { entity };
    if (b.action !== 'user360-list-users') throw new Error(`unexpected ${b.action}`);
    const { page, limit, search = '' } = b.payload!;
    const found = all.filter((u) => (u.display ?? '').includes(search));
    return { users: found.slice(page * limit, (page + 1) * limit), count: found.length };
  });
}

const listCalls = () =>
  call.mock.calls
    .map(([, body]) => body as Body)
    .filter((b) => b.action === 'user360-list-users')
    .map((b) => b.payload);

function open() {
  return renderRoutes(
    { '/project/:id/user360': <User360ListPage /> },
    { at: '/project/p1/user360' },
  );
}

beforeEach(() => vi.clearAllMocks());

it('asks to set up when no user table is saved', async () => {
  answer(null);
  open();
  expect(await screen.findByRole('heading', { name: 'Set Up User 360°' })).toBeInTheDocument();
  expect(screen.getByRole('link', { name: /Get Started/ })).toHaveAttribute(
    'href',
    '/project/p1/user360/setup',
  );
  expect(listCalls()).toEqual([]);
});

it('pages 120 users in three pages and searches only when asked, from the first page', async () => {
  answer();
  open();
  const cards = await screen.findByTestId('user360-users');
  expect(within(cards).getAllByRole('link')).toHaveLength(50);
  expect(screen.getByTestId('user360-total')).toHaveTextContent('120');
  expect(screen.getByText('AUTO')).toBeInTheDocument();
  expect(screen.getByText('Page 1 of 3')).toBeInTheDocument();
  expect(screen.getByText('120 total users')).toBeInTheDocument();

  // The nameless first user: "?" avatar, "—" name, its key shortened, linked by encoded key.
  const first = within(cards).getAllByRole('link')[0];
  expect(first).toHaveTextContent('?—UUID: 00000000...');
  expect(first).toHaveAttribute('href', '/project/p1/user360/00000000-uuid-tail');
  expect(within(cards).getAllByRole('link')[1]).toHaveTextContent('Last sign in:');

  fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Next page' }));
  expect(await screen.findByText('Page 3 of 3')).toBeInTheDocument();
  await waitFor(() =>
    expect(within(screen.getByTestId('user360-users')).getAllByRole('link')).toHaveLength(20),
  );

  const box = screen.getByRole('textbox', { name: 'Search users' });
  fireEvent.change(box, { target: { value: 'user11' } });
  expect(screen.getByText('Page 3 of 3')).toBeInTheDocument();
  fireEvent.submit(box);
  await waitFor(() => expect(listCalls().at(-1)).toEqual({ page: 0, limit: 50, search: 'user11' }));
  await waitFor(() => expect(screen.getByTestId('user360-total')).toHaveTextContent('11'));
  expect(screen.queryByText(/Page \d of/)).toBeNull();
  expect(listCalls().map((p) => p?.page)).toEqual([0, 1, 2, 0]);
});

it('says when a search finds nobody', async () => {
  answer();
  open();
  await screen.findByTestId('user360-users');
  fireEvent.change(screen.getByRole('textbox', { name: 'Search users' }), {
    target: { value: 'nobody' },
  });
  fireEvent.click(screen.getByRole('button', { name: 'Search' }));
  expect(await screen.findByText('No users found')).toBeInTheDocument();
  expect(screen.getByText('Try adjusting your search')).toBeInTheDocument();
});
