import { describe, expect, it, vi } from 'vitest';
import { authorizedFetch, sessionStorageKey } from './authorizedFetch';

const KEY = 'publishable-key';

async function sentHeaders(token: string | null, given?: HeadersInit) {
  const send = vi.fn<typeof fetch>(async () => new Response('[]'));
  await authorizedFetch(
    KEY,
    async () => token,
    send,
  )('http://backend.test/rest/v1/projects', {
    method: 'GET',
    headers: given,
  });
  const [url, init] = send.mock.calls[0];
  expect(url).toBe('http://backend.test/rest/v1/projects');
  expect(init?.method).toBe('GET');
  return new Headers(init?.headers);
}

describe('authorizedFetch', () => {
  it.each([
    ['signed in: the session token', 'session-token', undefined, 'Bearer session-token', KEY],
    ['signed out: the publishable key', null, undefined, `Bearer ${KEY}`, KEY],
    [
      'a request naming its own bearer and key keeps them',
      'session-token',
      { Authorization: 'Bearer other', apikey: 'other-key' },
      'Bearer other',
      'other-key',
    ],
  ])('%s', async (_case, token, given, authorization, apikey) => {
    const headers = await sentHeaders(token, given);
    expect(headers.get('Authorization')).toBe(authorization);
    expect(headers.get('apikey')).toBe(apikey);
  });

  it('keeps the headers the query builder set', async () => {
    const headers = await sentHeaders('t', { Prefer: 'count=exact', 'Accept-Profile': 'public' });
    expect(headers.get('Prefer')).toBe('count=exact');
    expect(headers.get('Accept-Profile')).toBe('public');
  });
});

describe('sessionStorageKey', () => {
  // A changed name would sign every user out on upgrade.
  it.each([
    ['http://127.0.0.1:54321', 'sb-127-auth-token'],
    ['https://abcdefgh.example.co', 'sb-abcdefgh-auth-token'],
    ['http://localhost:8000', 'sb-localhost-auth-token'],
  ])('%s → %s', (url, key) => {
    expect(sessionStorageKey(url)).toBe(key);
  });
});
