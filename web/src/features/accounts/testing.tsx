import type { ReactElement } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { Session, User } from '@supabase/supabase-js';
import { MemoryRouter, Route, Routes, useLocation, type InitialEntry } from 'react-router-dom';
import { vi } from 'vitest';
import { AuthContext, type AuthValue } from '@/app/auth';

export const ADA = {
  id: 'user-1',
  email: 'ada@example.com',
  user_metadata: {},
  app_metadata: {},
} as unknown as User;

export function signedIn(overrides: Partial<AuthValue> = {}, user: User | null = ADA): AuthValue {
  return {
    loading: false,
    user,
    session: user ? ({ user, access_token: 'token' } as Session) : null,
    signIn: vi.fn(),
    signUp: vi.fn(),
    signInWithGoogle: vi.fn(),
    signOut: vi.fn(),
    ...overrides,
  };
}

/** Shows where the router is, with the history entry's state, for assertions. */
function Where() {
  const location = useLocation();
  return (
    <output data-testid="where" data-state={JSON.stringify(location.state ?? null)}>
      {location.pathname}
      {location.hash}
    </output>
  );
}

/**
 * Renders `page` at `path` inside a router whose other addresses show their own path, with the
 * given session and a fresh query cache.
 */
export function renderPage(
  page: ReactElement,
  { at, route = at, auth = signedIn() }: { at: InitialEntry; route?: string; auth?: AuthValue },
) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const routePath = typeof route === 'string' ? route.split(/[?#]/)[0] : '/';
  const view = render(
    <QueryClientProvider client={queryClient}>
      <AuthContext.Provider value={auth}>
        <MemoryRouter initialEntries={[at]}>
          <Routes>
            <Route path={routePath} element={page} />
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </MemoryRouter>
      </AuthContext.Provider>
    </QueryClientProvider>,
  );
  return { ...view, queryClient };
}

export function where() {
  const probe = document.querySelector('[data-testid="where"]') as HTMLElement;
  return {
    path: probe.textContent ?? '',
    state: JSON.parse(probe.dataset.state ?? 'null') as unknown,
  };
}

/** Replaces the lightweight toasts with spies. */
export function sonnerMock() {
  const toast = Object.assign(vi.fn(), {
    success: vi.fn(),
    error: vi.fn(),
    warning: vi.fn(),
    info: vi.fn(),
  });
  return { toast };
}
