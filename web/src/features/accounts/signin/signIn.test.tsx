import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { toast } from '@/components/ui/use-toast';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { renderRoutes, signedIn, stubBackend, where } from '../testing';
import { SignInPage } from './SignInPage';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => vi.clearAllMocks());
afterEach(() => vi.unstubAllGlobals());

async function signInWith(signIn: () => Promise<void>) {
  renderRoutes({ '/login': <SignInPage /> }, { at: '/login', auth: signedIn({ signIn }, null) });
  fireEvent.change(screen.getByLabelText('Work Email'), { target: { value: 'ada@example.com' } });
  fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'secret1' } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign In' })));
}

describe('sign-in', () => {
  it.each([
    ['no project', '/', []],
    ['exactly one project', '/project/p1', [{ id: 'p1' }]],
    ['two or more projects', '/', [{ id: 'p2' }, { id: 'p1' }]],
  ])('with %s lands on %s', async (_case, landing, projects) => {
    const fetchMock = stubBackend({ '/rest/v1/projects': () => [200, projects] });
    await signInWith(async () => {});
    await waitFor(() => expect(where().path).toBe(landing));
    expect(toast.success).toHaveBeenCalledWith('Logged in successfully');
    const url = new URL(String(fetchMock.mock.calls[0][0]));
    expect(url.searchParams.get('order')).toBe('created_at.desc');
    expect(url.searchParams.get('limit')).toBe('2');
  });

  it('shows the refusal and stays on the page', async () => {
    const fetchMock = stubBackend({});
    await signInWith(async () => {
      throw new Error('Invalid login credentials');
    });
    expect(toast.error).toHaveBeenCalledWith('Invalid login credentials');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(where().path).toBe('/login');
    expect(screen.getByLabelText('Work Email')).toHaveValue('ada@example.com');
    // No backend reference, so no report panel.
    expect(screen.queryByRole('button', { name: 'Report issue' })).toBeNull();
  });

  it('tells a failure with a reference in one toast, the report in the panel', async () => {
    stubBackend({});
    await signInWith(async () => {
      throw new EdgeFunctionError('Sign-in is unavailable', 'ERR-ab12cd34', 503, 'token');
    });
    expect(toast.error).toHaveBeenCalledTimes(1);
    expect(toast.error).toHaveBeenCalledWith('Sign-in is unavailable');
    expect(toast).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Report issue' })).toBeInTheDocument();
  });
});

it('moves from the e-mail to the password with Tab, then to "Forgot password?"', () => {
  renderRoutes({ '/login': <SignInPage /> }, { at: '/login', auth: signedIn({}, null) });
  const focusable = Array.from(
    document.querySelectorAll<HTMLElement>('a[href], button, input, select, textarea'),
  ).filter((el) => !el.hasAttribute('disabled') && el.tabIndex >= 0);
  const email = focusable.indexOf(screen.getByLabelText('Work Email'));
  expect(focusable[email + 1]).toBe(screen.getByLabelText('Password'));
  expect(focusable[email + 2]).toBe(screen.getByRole('link', { name: 'Forgot password?' }));
});
