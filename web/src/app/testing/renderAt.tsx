import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { Session, User } from '@supabase/auth-js';
import { MemoryRouter, useLocation, useNavigate, useNavigationType } from 'react-router-dom';
import { vi } from 'vitest';
import { AuthContext, type AuthValue } from '@/shared/session';
import type { Profile } from '@/shared/session';
import { AppRoutes } from '@/app/routes/AppRoutes';

export type AuthFixture = 'loading' | 'signed-out' | 'signed-in';

export const TEST_USER = { id: 'user-1', email: 'ada@example.com' } as User;

export function authValue(kind: AuthFixture): AuthValue {
  const signedIn = kind === 'signed-in';
  return {
    loading: kind === 'loading',
    user: signedIn ? TEST_USER : null,
    session: signedIn ? ({ user: TEST_USER, access_token: 'token' } as Session) : null,
    signIn: vi.fn(),
    signUp: vi.fn(),
    signInWithGoogle: vi.fn(),
    signOut: vi.fn(),
  };
}

export function profileRow(overrides: Partial<Profile> = {}): Profile {
  return {
    id: 'profile-1',
    user_id: TEST_USER.id,
    display_name: 'Ada Lovelace',
    workspace_name: 'Analytical',
    base_currency: 'USD',
    onboarding_completed: true,
    ...overrides,
  };
}

/**
 * Answers the backend's table requests over HTTP: the profile read with `profile` (or the
 * "no row" error when null), every other read with an empty list.
 */
export function stubBackend(profile: Profile | null) {
  const fetchMock = vi.fn(async (input: string | URL | Request) => {
    const url = String(input instanceof Request ? input.url : input);
    const json = (status: number, body: unknown) =>
      new Response(JSON.stringify(body), {
        status,
        headers: { 'Content-Type': 'application/json' },
      });
    if (url.includes('/rest/v1/profiles')) {
      return profile
        ? json(200, profile)
        : json(406, {
            code: 'PGRST116',
            message: 'JSON object requested, multiple (or no) rows returned',
            details: 'The result contains 0 rows',
            hint: null,
          });
    }
    return json(200, []);
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

function LocationProbe() {
  const location = useLocation();
  const navigationType = useNavigationType();
  const navigate = useNavigate();
  return (
    <>
      <div data-testid="location" data-navigation={navigationType}>
        {location.pathname}
      </div>
      <button type="button" data-testid="back" onClick={() => navigate(-1)} />
    </>
  );
}

/** Renders the route table at `path` (after `earlier` history entries) with the given session. */
export function renderAt(path: string, auth: AuthFixture = 'signed-in', earlier: string[] = []) {
  const queryClient = new QueryClient({
    defaultOptions: { queries: { retry: false, gcTime: Infinity } },
  });
  return render(
    <QueryClientProvider client={queryClient}>
      <MemoryRouter initialEntries={[...earlier, path]} initialIndex={earlier.length}>
        <AuthContext.Provider value={authValue(auth)}>
          <AppRoutes />
          <LocationProbe />
        </AuthContext.Provider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}
