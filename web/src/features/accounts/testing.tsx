import type { ReactElement } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import type { Session, User } from '@supabase/auth-js';
import { MemoryRouter, Route, Routes, useLocation, type InitialEntry } from 'react-router-dom';
import { vi } from 'vitest';
import { AuthContext, type AuthValue } from '@/shared/session';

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
 * Renders the given pages by address, starting at `at`, with the given session and a fresh
 * query cache; any other address renders nothing (the probe still shows it).
 */
export function renderRoutes(
  pages: Record<string, ReactElement>,
  { at, auth = signedIn() }: { at: InitialEntry; auth?: AuthValue },
) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={queryClient}>
      <AuthContext.Provider value={auth}>
        <MemoryRouter initialEntries={[at]}>
          <Routes>
            {Object.entries(pages).map(([path, page]) => (
              <Route key={path} path={path} element={page} />
            ))}
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </MemoryRouter>
      </AuthContext.Provider>
    </QueryClientProvider>,
  );
  return { ...view, queryClient };
}

/** Answers backend requests by the path they go to; anything unexpected fails the test. */
export function stubBackend(answers: Record<string, (body: unknown) => [number, unknown]>) {
  const fetchMock = vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const key = Object.keys(answers).find((path) => url.pathname.endsWith(path));
    if (!key) throw new Error(`unexpected request to ${url.pathname}`);
    const body = typeof init?.body === 'string' && init.body ? JSON.parse(init.body) : null;
    const [status, answer] = answers[key](body);
    return new Response(answer === undefined ? null : JSON.stringify(answer), {
      status,
      headers: { 'Content-Type': 'application/json' },
    });
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

/** The JSON bodies sent to paths ending in `path`. */
export function bodiesSentTo(fetchMock: ReturnType<typeof stubBackend>, path: string) {
  return fetchMock.mock.calls
    .filter(([input]) => String(input instanceof Request ? input.url : input).includes(path))
    .map(([, init]) => JSON.parse(String((init as RequestInit).body)) as unknown);
}

export function where() {
  const probe = document.querySelector('[data-testid="where"]') as HTMLElement;
  return {
    path: probe.textContent ?? '',
    state: JSON.parse(probe.dataset.state ?? 'null') as unknown,
  };
}

/** What Radix needs from the browser and jsdom lacks. */
export function installDomShims() {
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
}
