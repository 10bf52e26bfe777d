import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { toast } from '@/components/ui/use-toast';
import { renderRoutes } from '@/features/accounts/testing';
import { AuthUsersPage } from './AuthUsersPage';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/components/ui/use-toast', () => ({ toast: vi.fn() }));
const project = vi.hoisted(() => ({
  current: undefined as { id: string; name: string; db_provider: string } | undefined,
}));
vi.mock('@/features/projects/hooks', () => ({ useProject: () => ({ data: project.current }) }));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = Record<string, unknown>;
const LOAD = { timeout: 5_000 };

const rows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);
const details = (dialog: HTMLElement) =>
  [...dialog.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextSibling?.textContent]);

function open(kind: string) {
  project.current = { id: 'p1', name: 'Shop', db_provider: kind };
  return renderRoutes({ '/project/:id/users': <AuthUsersPage /> }, { at: '/project/p1/users' });
}

beforeEach(() => vi.clearAllMocks());

describe('the project auth service', () => {
  // Built from local parts, so the shown times hold in any time zone.
  const at = (d: number, h: number, m: number) => new Date(2026, 0, d, h, m).toISOString();
  const USERS = [
    {
      id: 'u-1',
      email: 'ada@example.test',
      email_confirmed_at: at(2, 9, 30),
      app_metadata: { provider: 'github' },
      created_at: at(2, 9, 0),
      last_sign_in_at: at(5, 14, 3),
    },
    { id: 'u-2', email: 'grace@example.test', email_confirmed_at: null, created_at: null },
  ];

  function answer(users: () => unknown) {
    call.mockImplementation(async (name: string, body?: unknown) => {
      if (name !== 'project-proxy' || (body as Body).action !== 'list-users')
        throw new Error(`unexpected ${name}`);
      return users();
    });
  }

  it('lists users with their confirmation and shows one user in full', async () => {
    answer(() => ({ users: USERS }));
    open('supabase');
    expect(await screen.findByText('2 users', {}, LOAD)).toBeInTheDocument();
    expect(rows().map((r) => r.textContent)).toEqual(['ada@example.test✓', 'grace@example.test…']);
    expect(call).toHaveBeenCalledWith(
      'project-proxy',
      { project_id: 'p1', action: 'list-users' },
      expect.anything(),
    );

    fireEvent.click(within(rows()[0]).getByRole('button', { name: 'Details' }));
    const dialog = await screen.findByRole('dialog', { name: 'User Details' });
    expect(details(dialog)).toEqual([
      ['Email', 'ada@example.test'],
      ['User ID', 'u-1'],
      ['Provider', 'github'],
      ['Created', 'Jan 2, 2026'],
      ['Last Sign In', 'Jan 5, 2026 14:03'],
      ['Email Confirmed', '✓ Confirmed'],
    ]);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());

    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Details' }));
    expect(details(await screen.findByRole('dialog'))).toEqual([
      ['Email', 'grace@example.test'],
      ['User ID', 'u-2'],
      ['Provider', 'email'],
      ['Created', '—'],
      ['Last Sign In', 'Never'],
      ['Email Confirmed', '… Pending'],
    ]);
  });

  it.each([
    ['no users', () => ({ users: [] })],
    [
      'a failed read',
      () => {
        throw new Error('Auth admin refused');
      },
    ],
  ])('shows "No users found" for %s', async (_, users) => {
    answer(users);
    open('neon');
    expect(await screen.findByText('No users found', {}, LOAD)).toBeInTheDocument();
    expect(screen.getByText('0 users')).toBeInTheDocument();
  });
});

describe('Firebase Authentication', () => {
  const uid = (i: number) => `uid-${String(i).padStart(3, '0')}`;

  /** `total` users in pages of 50 by tokens "t50", "t100"; user 2 has no providers. */
  function answer(total: number, { count = true } = {}) {
    call.mockImplementation(async (name: string, body?: unknown) => {
      const b = body as Body;
      if (name !== 'firebase-proxy') throw new Error(`unexpected ${name}`);
      if (b.action === 'auth-user-count') return count ? { count: total } : {};
      if (b.action === 'create-auth-user') return { user: { uid: 'new', email: b.email } };
      const from = b.page_token ? Number(String(b.page_token).slice(1)) : 0;
      const to = Math.min(total, from + 50);
      const users = Array.from({ length: to - from }, (_, k) => {
        const i = from + k + 1;
        return {
          uid: uid(i),
          email: i === 3 ? null : `user${i}@example.test`,
          email_verified: i === 1,
          display_name: i === 1 ? 'Ada' : null,
          providers: i === 2 ? [] : [{ provider_id: 'password' }],
          disabled: i === 4,
        };
      });
      return to < total ? { users, next_page_token: `t${to}` } : { users };
    });
  }

  it('pages by tokens with the total, and shows each status', async () => {
    answer(120);
    open('firebase');
    expect(
      await screen.findByText('120 users in Firebase Authentication', {}, LOAD),
    ).toBeInTheDocument();
    await waitFor(() => expect(rows()).toHaveLength(50));
    expect(
      rows()
        .slice(0, 4)
        .map((r) => r.textContent),
    ).toEqual([
      'user1@example.test✓',
      'user2@example.test…',
      'No email…',
      'user4@example.testDisabled',
    ]);
    expect(screen.getByText('120 total users')).toBeInTheDocument();
    expect(screen.getByText('Pg 1')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Pg 2');
    await waitFor(() => expect(rows()[0]).toHaveTextContent('user51@example.test'));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await waitFor(() => expect(rows()).toHaveLength(20));
    expect(screen.getByRole('button', { name: 'Next' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Previous' }));
    await screen.findByText('Pg 2');
  });

  it('counts the page when the total is unknown and shows no pager for one page', async () => {
    answer(1, { count: false });
    open('firebase');
    expect(
      await screen.findByText('1 user in Firebase Authentication', {}, LOAD),
    ).toBeInTheDocument();
    expect(screen.queryByText(/Pg/)).not.toBeInTheDocument();
  });

  it('shows a user in full, with "email" as the provider of a user without one', async () => {
    answer(4);
    open('firebase');
    await waitFor(() => expect(rows()).toHaveLength(4), LOAD);
    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Details' }));
    expect(details(await screen.findByRole('dialog', { name: 'User Details' }))).toEqual([
      ['Email', 'user2@example.test'],
      ['Display Name', '—'],
      ['User ID', 'uid-002'],
      ['Providers', 'email'],
      ['Created', '—'],
      ['Last Sign In', 'Never'],
      ['Email Verified', '… Pending'],
      ['Status', 'Active'],
    ]);
  });

  it('shows a failed read with its message and loads again on Retry', async () => {
    let failures = 2; // the read is tried twice before it fails
    call.mockImplementation(async (_name: string, body?: unknown) => {
      const b = body as Body;
      if (b.action === 'auth-user-count') return { count: 1 };
      if (failures-- > 0) throw new Error('Identity Toolkit refused the request');
      return { users: [{ uid: 'u1', email: 'back@example.test' }] };
    });
    open('firebase');
    expect(
      await screen.findByText('Could not load Firebase Auth users', {}, { timeout: 8_000 }),
    ).toBeInTheDocument();
    expect(screen.getByText('Identity Toolkit refused the request')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('back@example.test')).toBeInTheDocument();
  });

  describe('adding a user', () => {
    async function openDialog() {
      answer(2);
      open('firebase');
      await waitFor(() => expect(rows()).toHaveLength(2), LOAD);
      fireEvent.click(screen.getByRole('button', { name: /Add User/ }));
      return screen.findByRole('dialog', { name: 'Create Firebase Auth User' });
    }
    const fill = (dialog: HTMLElement, label: string, value: string) =>
      fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    const creations = () =>
      call.mock.calls.filter(([, body]) => (body as Body).action === 'create-auth-user');

    it('refuses a blank e-mail or password, keeping what was typed', async () => {
      const dialog = await openDialog();
      fill(dialog, 'Email *', '   ');
      fill(dialog, 'Password *', 'abc');
      fireEvent.click(within(dialog).getByRole('button', { name: 'Create User' }));
      expect(toast).toHaveBeenCalledWith({
        variant: 'destructive',
        title: 'Email and password are required',
      });
      expect(creations()).toHaveLength(0);
      expect(within(dialog).getByLabelText('Password *')).toHaveValue('abc');
    });

    it('sends a short password as typed (Firebase judges it) and the trimmed e-mail', async () => {
      const dialog = await openDialog();
      fill(dialog, 'Email *', '  new@example.test ');
      fill(dialog, 'Password *', ' abc');
      fill(dialog, 'Display Name', '   ');
      fireEvent.click(within(dialog).getByRole('button', { name: 'Create User' }));
      await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
      expect(creations().map(([, b]) => b)).toEqual([
        {
          action: 'create-auth-user',
          project_id: 'p1',
          email: 'new@example.test',
          password: ' abc',
          displayName: undefined,
        },
      ]);
      expect(toast).toHaveBeenCalledWith({ title: 'User created successfully' });
    });

    it('keeps the dialog and its values when creation fails', async () => {
      const dialog = await openDialog();
      const base = call.getMockImplementation()!;
      call.mockImplementation(async (name: string, body?: unknown) =>
        (body as Body).action === 'create-auth-user'
          ? { error: 'A user with this email already exists' }
          : base(name, body),
      );
      fill(dialog, 'Email *', 'user1@example.test');
      fill(dialog, 'Password *', 'secret1');
      fill(dialog, 'Display Name', ' Ada L ');
      fireEvent.click(within(dialog).getByRole('button', { name: 'Create User' }));
      await waitFor(() =>
        expect(toast).toHaveBeenCalledWith({
          variant: 'destructive',
          title: 'A user with this email already exists',
        }),
      );
      expect(creations()[0][1]).toMatchObject({ displayName: 'Ada L' });
      expect(screen.getByRole('dialog')).toBeInTheDocument();
      expect(within(dialog).getByLabelText('Email *')).toHaveValue('user1@example.test');
    });
  });
});

it('shows a spinner until the project is known', () => {
  project.current = undefined;
  renderRoutes({ '/project/:id/users': <AuthUsersPage /> }, { at: '/project/p1/users' });
  expect(screen.getByRole('status', { name: 'Loading' })).toBeInTheDocument();
  expect(call).not.toHaveBeenCalled();
});
