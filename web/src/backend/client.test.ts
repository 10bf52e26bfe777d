import { afterEach, describe, expect, it, vi } from 'vitest';
import { backend, backendSettings } from './client';

// What the client put on the wire, one entry per request.
function recordRequests(answer: (url: string) => unknown) {
  const sent: Array<{ url: string; method: string; headers: Headers; body: string | null }> = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string | URL | Request, init?: RequestInit) => {
      const url = String(input instanceof Request ? input.url : input);
      sent.push({
        url,
        method: init?.method ?? 'GET',
        headers: new Headers(init?.headers),
        body: typeof init?.body === 'string' ? init.body : null,
      });
      return new Response(JSON.stringify(answer(url)), {
        status: 200,
        headers: { 'Content-Type': 'application/json' },
      });
    }),
  );
  return sent;
}

const USER = { id: 'user-1', aud: 'authenticated', email: 'ada@example.com', app_metadata: {} };
const TOKENS = {
  access_token: 'access-1',
  refresh_token: 'refresh-1',
  token_type: 'bearer',
  expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: USER,
};

afterEach(async () => {
  await backend.auth.signOut({ scope: 'local' });
  vi.unstubAllGlobals();
});

describe('backend client', () => {
  const base = backendSettings.url;
  const key = backendSettings.publishableKey;

  it('reads a table at /rest/v1 with the key as bearer while signed out', async () => {
    const sent = recordRequests(() => [{ id: 'p1' }]);
    const { data, error } = await backend.from('projects').select('id').eq('user_id', 'u1');
    expect(error).toBeNull();
    expect(data).toEqual([{ id: 'p1' }]);
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe(`${base}/rest/v1/projects?select=id&user_id=eq.u1`);
    expect(sent[0].headers.get('apikey')).toBe(key);
    expect(sent[0].headers.get('Authorization')).toBe(`Bearer ${key}`);
    expect(sent[0].headers.get('X-Client-Info')).toBeTruthy();
  });

  it('signs in at /auth/v1, keeps the session in local storage and sends its token', async () => {
    const sent = recordRequests((url) => (url.includes('/auth/v1/') ? TOKENS : []));
    const { error } = await backend.auth.signInWithPassword({
      email: 'ada@example.com',
      password: 'secret-pass',
    });
    expect(error).toBeNull();
    expect(sent[0].url).toBe(`${base}/auth/v1/token?grant_type=password`);
    expect(sent[0].method).toBe('POST');
    expect(sent[0].headers.get('apikey')).toBe(key);
    expect(JSON.parse(sent[0].body ?? '{}')).toMatchObject({ email: 'ada@example.com' });
    expect(localStorage.getItem('sb-127-auth-token')).toContain('access-1');

    await backend.from('projects').insert({ name: 'Shop' });
    const insert = sent.at(-1)!;
    expect(insert.url).toBe(`${base}/rest/v1/projects`);
    expect(insert.method).toBe('POST');
    expect(insert.headers.get('Authorization')).toBe('Bearer access-1');
    expect(insert.headers.get('apikey')).toBe(key);
  });

  it('goes back to the key once signed out', async () => {
    const sent = recordRequests((url) => (url.includes('/auth/v1/') ? TOKENS : []));
    await backend.auth.signInWithPassword({ email: 'ada@example.com', password: 'secret-pass' });
    await backend.auth.signOut({ scope: 'local' });
    expect(localStorage.getItem('sb-127-auth-token')).toBeNull();
    await backend.from('projects').select('id');
    expect(sent.at(-1)!.headers.get('Authorization')).toBe(`Bearer ${key}`);
  });
});
