import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import { AuthProvider, GOOGLE_NOT_CONFIGURED } from './AuthProvider';
import { useAuth } from '@/shared/session/authContext';
import { signUpMetadata } from './signUpMetadata';

afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('signUpMetadata', () => {
  it.each([
    [
      'Ada',
      'Lovelace',
      'GB',
      { first_name: 'Ada', last_name: 'Lovelace', country: 'GB', display_name: 'Ada Lovelace' },
    ],
    ['Ada', '', 'GB', { first_name: 'Ada', last_name: '', country: 'GB' }],
    ['', 'Lovelace', '', { first_name: '', last_name: 'Lovelace', country: '' }],
    [
      ' Ada ',
      ' Lovelace',
      'KE',
      { first_name: ' Ada ', last_name: ' Lovelace', country: 'KE', display_name: 'Ada Lovelace' },
    ],
  ])('%j %j %j', (first, last, country, expected) => {
    expect(signUpMetadata(first, last, country)).toEqual(expected);
  });
});

function Probe() {
  const { loading, user } = useAuth();
  return <p>{loading ? 'loading' : (user?.email ?? 'signed out')}</p>;
}

describe('AuthProvider', () => {
  it('refuses to be used outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useAuth())).toThrow('useAuth must be used within AuthProvider');
  });

  it('restores the stored session', async () => {
    localStorage.setItem(
      'sb-127-auth-token',
      JSON.stringify({
        access_token: 'a',
        refresh_token: 'r',
        token_type: 'bearer',
        expires_in: 3600,
        expires_at: Math.floor(Date.now() / 1000) + 3600,
        user: { id: 'u1', email: 'ada@example.com', aud: 'authenticated' },
      }),
    );
    render(
      <AuthProvider>
        <Probe />
      </AuthProvider>,
    );
    expect(await screen.findByText('ada@example.com')).toBeInTheDocument();
  });

  it('signs up with the metadata and a confirmation link to this origin', async () => {
    const fetchMock = vi.fn(
      async (_input: string | URL | Request, _init?: RequestInit) =>
        new Response(JSON.stringify({ id: 'u2', email: 'new@example.com', aud: 'authenticated' }), {
          status: 200,
          headers: { 'Content-Type': 'application/json' },
        }),
    );
    vi.stubGlobal('fetch', fetchMock);
    const { result } = renderHook(() => useAuth(), { wrapper: AuthProvider });
    await waitFor(() => expect(result.current.loading).toBe(false));

    let immediate: boolean | undefined;
    await act(async () => {
      immediate = await result.current.signUp('new@example.com', 'secret1', 'Ada', '', 'GB');
    });
    expect(immediate).toBe(false);
    const [url, init] = fetchMock.mock.calls.find(([u]) => String(u).includes('/auth/v1/signup'))!;
    expect(new URL(String(url)).searchParams.get('redirect_to')).toBe(window.location.origin);
    const body = JSON.parse(String(init?.body));
    expect(body.email).toBe('new@example.com');
    expect(body.data).toEqual({ first_name: 'Ada', last_name: '', country: 'GB' });
  });

  it('fails Google sign-in with its fixed text', async () => {
    const { result } = renderHook(() => useAuth(), { wrapper: AuthProvider });
    await expect(result.current.signInWithGoogle()).rejects.toThrow(GOOGLE_NOT_CONFIGURED);
    expect(GOOGLE_NOT_CONFIGURED).toBe('Google Client ID is not configured');
  });
});
