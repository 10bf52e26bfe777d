import { afterEach, describe, expect, it, vi } from 'vitest';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { authValue, profileRow, renderAt, stubBackend } from '@/app/testing/renderAt';
import { AuthContext } from '@/shared/session/authContext';
import { gateDecision } from './gateDecision';
import { useWorkspaceProfile } from '@/shared/session/profile';
import { SessionGate } from './SessionGate';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function location() {
  return screen.getByTestId('location');
}

// Built pages load their area's code (and the workspace layout's) on first use; on a busy
// machine that takes seconds, so the tests get longer than the page waits.
const PAGE_LOAD = { timeout: 15_000 };
vi.setConfig({ testTimeout: 20_000 });

describe('gateDecision', () => {
  const base = {
    loading: false,
    signedIn: true,
    profileLoading: false,
    onboardingCompleted: true as boolean | undefined,
    pathname: '/',
  };
  it.each([
    { name: 'session still loading', input: { loading: true, signedIn: false }, decision: 'wait' },
    { name: 'profile on first load', input: { profileLoading: true }, decision: 'wait' },
    { name: 'signed out', input: { signedIn: false }, decision: 'login' },
    { name: 'onboarding open', input: { onboardingCompleted: false }, decision: 'onboarding' },
    {
      name: 'onboarding open, onboarding page',
      input: { onboardingCompleted: false, pathname: '/onboarding/workspace' },
      decision: 'render',
    },
    {
      name: 'onboarding open, set-password page',
      input: { onboardingCompleted: false, pathname: '/auth/set-password' },
      decision: 'render',
    },
    {
      name: 'onboarding open, look-alike path',
      input: { onboardingCompleted: false, pathname: '/onboarding' },
      decision: 'onboarding',
    },
    {
      name: 'onboarding open, set-password sub-path',
      input: { onboardingCompleted: false, pathname: '/auth/set-password/x' },
      decision: 'onboarding',
    },
    { name: 'no profile row', input: { onboardingCompleted: undefined }, decision: 'render' },
    {
      name: 'finished onboarding on an onboarding page',
      input: { pathname: '/onboarding/terms' },
      decision: 'render',
    },
  ])('$name → $decision', ({ input, decision }) => {
    expect(gateDecision({ ...base, ...input })).toBe(decision);
  });
});

describe('SessionGate', () => {
  it('shows only a spinner while the session is loading', () => {
    stubBackend(profileRow());
    renderAt('/', 'loading');
    expect(screen.getByRole('status')).toBeInTheDocument();
    expect(screen.queryByRole('heading')).toBeNull();
    expect(location()).toHaveTextContent('/');
  });

  it('sends a signed-out visitor to the sign-in page, replacing the entry', async () => {
    stubBackend(profileRow());
    renderAt('/add-project', 'signed-out');
    expect(
      await screen.findByRole('heading', { name: 'Welcome Back' }, PAGE_LOAD),
    ).toBeInTheDocument();
    expect(location()).toHaveTextContent('/login');
    expect(location()).toHaveAttribute('data-navigation', 'REPLACE');
  });

  it('sends a user with open onboarding to its first step and says so', async () => {
    stubBackend(profileRow({ onboarding_completed: false }));
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    renderAt('/');
    expect(
      await screen.findByRole('heading', { name: 'Terms of Service' }, PAGE_LOAD),
    ).toBeInTheDocument();
    expect(location()).toHaveTextContent('/onboarding/terms');
    expect(location()).toHaveAttribute('data-navigation', 'REPLACE');
    expect(log).toHaveBeenCalledWith('Onboarding not completed, redirecting...');
  });

  it.each([
    { path: '/auth/set-password', page: 'Welcome, ada@example.com!' },
    { path: '/onboarding/terms', page: 'Terms of Service' },
  ])('lets a user with open onboarding open $path', async ({ path, page }) => {
    stubBackend(profileRow({ onboarding_completed: false }));
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    renderAt(path);
    expect(await screen.findByRole('heading', { name: page }, PAGE_LOAD)).toBeInTheDocument();
    expect(location()).toHaveTextContent(path);
    expect(log).not.toHaveBeenCalledWith('Onboarding not completed, redirecting...');
  });

  it('lets a user whose profile row is missing through', async () => {
    const fetchMock = stubBackend(null);
    renderAt('/search');
    expect(
      await screen.findByRole('heading', { name: 'Search Everywhere' }, PAGE_LOAD),
    ).toBeInTheDocument();
    await waitFor(() =>
      expect(fetchMock.mock.calls.some(([url]) => String(url).includes('/rest/v1/profiles'))).toBe(
        true,
      ),
    );
    expect(location()).toHaveTextContent('/search');
  });

  it('reads the profile of the signed-in user with the expected columns', async () => {
    const fetchMock = stubBackend(profileRow());
    renderAt('/');
    // The real page loads lazily; a machine busy with builds can take seconds.
    await screen.findByRole('heading', { name: 'Dashboard', level: 1 }, { timeout: 15_000 });
    const url = new URL(
      String(fetchMock.mock.calls.find(([u]) => String(u).includes('/rest/v1/profiles'))![0]),
    );
    expect(url.searchParams.get('select')).toBe(
      'id,user_id,display_name,workspace_name,base_currency,onboarding_completed',
    );
    expect(url.searchParams.get('user_id')).toBe('eq.user-1');
  });

  it('keeps the page when a page that reads the missing profile too re-reads it', async () => {
    const fetchMock = stubBackend(null);
    function ProfileReader() {
      const profile = useWorkspaceProfile();
      return <h1>{profile.isError ? 'Page without profile' : 'Page'}</h1>;
    }
    render(
      <QueryClientProvider
        client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}
      >
        <MemoryRouter initialEntries={['/logs']}>
          <AuthContext.Provider value={authValue('signed-in')}>
            <SessionGate>
              <ProfileReader />
            </SessionGate>
          </AuthContext.Provider>
        </MemoryRouter>
      </QueryClientProvider>,
    );
    expect(
      await screen.findByRole('heading', { name: 'Page without profile' }),
    ).toBeInTheDocument();
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(screen.getByRole('heading', { name: 'Page without profile' })).toBeInTheDocument();
    expect(fetchMock.mock.calls.length).toBeLessThanOrEqual(2);
  });
});
