import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { toast } from '@/components/ui/use-toast';
import { renderRoutes } from '@/features/accounts/testing';
import { FirebaseAuthUsersPage } from './FirebaseAuthUsersPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', () => ({ toast: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Shop', db_provider: 'firebase' } }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = Record<string, unknown>;

const uid = (i: number) => `UidE2e${String(i).padStart(3, '0')}abcdefghijk`;

/** 120 users in pages of 50 by tokens "t50" and "t100", as the backend pages them. */
function answerUsers(total = 120, failures = 0) {
  let failing = failures;
  call.mockImplementation(async (name: string, body?: unknown) => {
    const b = body as Body;
    if (name !== 'firebase-proxy') throw new Error(`unexpected ${name}`);
    if (b.action === 'auth-user-count') return { count: total };
    if (b.action === 'create-auth-user') return { user: { uid: 'new', email: b.email } };
    if (b.action !== 'list-auth-users') throw new Error(`unexpected ${String(b.action)}`);
    if (failing > 0) {
      failing -= 1;
      throw new Error('Identity Toolkit refused the request');
    }
    const from = b.page_token ? Number(String(b.page_token).slice(1)) : 0;
    const to = Math.min(total, from + (b.max_results as number));
    const users = Array.from({ length: to - from }, (_, k) => {
      const i = from + k + 1;
      return {
        uid: uid(i),
        email: `user${String(i).padStart(3, '0')}@example.test`,
        phone_number: i % 2 ? `+2547000${String(i).padStart(5, '0')}` : null,
        providers: [{ provider_id: 'password' }],
        created_at: '2026-01-01T00:00:00Z',
      };
    });
    return to < total ? { users, next_page_token: `t${to}` } : { users };
  });
}

const listRequests = () =>
  call.mock.calls
    .filter(([, body]) => (body as Body).action === 'list-auth-users')
    .map(([, body]) => body as Body);

const rows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);

function open() {
  return renderRoutes(
    { '/project/:id/firebase-auth': <FirebaseAuthUsersPage /> },
    { at: '/project/p1/firebase-auth' },
  );
}

beforeEach(() => vi.clearAllMocks());

it('pages 120 users as 50, 50 and 20 by tokens and searches only the shown page', async () => {
  answerUsers();
  open();
  expect(await screen.findByText('120 total')).toBeInTheDocument();
  await waitFor(() => expect(rows()).toHaveLength(50));
  expect(screen.getByText('50 users on this page')).toBeInTheDocument();
  expect(listRequests()[0]).toEqual({
    action: 'list-auth-users',
    project_id: 'p1',
    max_results: 50,
  });

  const next = () => screen.getByRole('button', { name: /Next/ });
  fireEvent.click(next());
  await screen.findByText('Page 2');
  await waitFor(() => expect(rows()[0]).toHaveTextContent('UidE2e051abc…'));
  fireEvent.click(next());
  await screen.findByText('Page 3');
  await waitFor(() => expect(rows()).toHaveLength(20));
  expect(next()).toBeDisabled();
  expect(listRequests().map((b) => b.page_token)).toEqual([undefined, 't50', 't100']);

  // Odd users 101…119 have phones +2547000001xx; the search keeps them on this page only.
  fireEvent.change(screen.getByLabelText('Search users'), { target: { value: '+2547000001' } });
  expect(rows()).toHaveLength(10);
  expect(screen.getByText('10 users on this page')).toBeInTheDocument();

  fireEvent.click(screen.getByRole('button', { name: /Previous/ }));
  await screen.findByText('Page 2');
  // Back on a page already seen: its users come from memory, and none of them match.
  expect(screen.getByText('No authentication users found')).toBeInTheDocument();
  expect(listRequests()).toHaveLength(3);
});

it('shows no pager for exactly one full page without a next token', async () => {
  answerUsers(50);
  open();
  await waitFor(() => expect(rows()).toHaveLength(50));
  expect(screen.queryByText('Page 1')).not.toBeInTheDocument();
});

it('shows a failure with its message and loads again on Retry', async () => {
  // The read is tried twice before it fails.
  answerUsers(120, 2);
  open();
  expect(
    await screen.findByText('Could not load Firebase Auth users', {}, { timeout: 5_000 }),
  ).toBeInTheDocument();
  expect(screen.getByText('Identity Toolkit refused the request')).toBeInTheDocument();
  fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
  await waitFor(() => expect(rows()).toHaveLength(50));
});

describe('creating a user', () => {
  async function openDialog() {
    answerUsers();
    open();
    await screen.findByText('120 total');
    fireEvent.click(screen.getByRole('button', { name: 'Create User' }));
    return screen.findByRole('dialog');
  }
  const fill = (dialog: HTMLElement, label: string, value: string) =>
    fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
  const creations = () =>
    call.mock.calls.filter(([, body]) => (body as Body).action === 'create-auth-user');

  it('refuses a short password without calling the backend, keeping what was typed', async () => {
    const dialog = await openDialog();
    fill(dialog, 'Email Address', 'new@example.test');
    fill(dialog, 'Password', '12345');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create User' }));
    expect(toast).toHaveBeenCalledWith({
      variant: 'destructive',
      title: 'Password must be at least 6 characters',
    });
    expect(creations()).toHaveLength(0);
    expect(within(dialog).getByLabelText('Email Address')).toHaveValue('new@example.test');
  });

  it('creates without an empty display name, then closes and reloads the count and list', async () => {
    const dialog = await openDialog();
    const countsBefore = call.mock.calls.filter(
      ([, b]) => (b as Body).action === 'auth-user-count',
    ).length;
    fill(dialog, 'Email Address', 'new@example.test');
    fill(dialog, 'Password', 'secret1');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create User' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(creations().map(([, b]) => b)).toEqual([
      {
        action: 'create-auth-user',
        project_id: 'p1',
        email: 'new@example.test',
        password: 'secret1',
        displayName: undefined,
      },
    ]);
    expect(toast).toHaveBeenCalledWith({ title: 'User created successfully!' });
    await waitFor(() =>
      expect(
        call.mock.calls.filter(([, b]) => (b as Body).action === 'auth-user-count').length,
      ).toBeGreaterThan(countsBefore),
    );
    // Opened again, the form starts empty.
    fireEvent.click(screen.getByRole('button', { name: 'Create User' }));
    expect(within(await screen.findByRole('dialog')).getByLabelText('Email Address')).toHaveValue(
      '',
    );
  });
});
