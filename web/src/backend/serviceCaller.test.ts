import { afterEach, describe, expect, it, vi } from 'vitest';
import { EdgeFunctionError } from './EdgeFunctionError';
import { SERVICE_MESSAGES, createServiceCaller } from './serviceCaller';

const BASE = 'https://backend.test';
const KEY = 'pk_test';

function jsonResponse(status: number, body: unknown) {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

function caller(fetchImpl: typeof fetch, token: string | null = 'token-1') {
  return createServiceCaller({
    baseUrl: BASE,
    publishableKey: KEY,
    getAccessToken: async () => token,
    fetch: fetchImpl,
  });
}

async function failureOf(promise: Promise<unknown>): Promise<EdgeFunctionError> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(EdgeFunctionError);
    return error as EdgeFunctionError;
  }
  throw new Error('expected the call to fail');
}

afterEach(() => {
  vi.useRealTimers();
});

describe('callService answers', () => {
  const failures: Array<{
    name: string;
    respond: () => Response;
    message: string;
    errorRef: string | null;
    statusCode: number | null;
    rawDetails?: string | null;
  }> = [
    {
      name: 'success with error and error_ref',
      respond: () =>
        jsonResponse(200, { error: 'Table is locked', error_ref: 'ERR-ab12cd34', details: 'lock' }),
      message: 'Table is locked',
      errorRef: 'ERR-ab12cd34',
      statusCode: null,
      rawDetails: 'lock',
    },
    {
      name: '401 with an error text',
      respond: () => jsonResponse(401, { error: 'Token revoked', error_ref: 'ERR-00000001' }),
      message: 'Token revoked',
      errorRef: 'ERR-00000001',
      statusCode: 401,
    },
    {
      name: '401 without an error text',
      respond: () => jsonResponse(401, {}),
      message: SERVICE_MESSAGES.unauthorized,
      errorRef: null,
      statusCode: 401,
    },
    {
      name: '403',
      respond: () => jsonResponse(403, { details: 42 }),
      message: 'You do not have permission to perform this action.',
      errorRef: null,
      statusCode: 403,
      rawDetails: null,
    },
    {
      name: '429',
      respond: () => jsonResponse(429, null),
      message: 'Too many requests. Please wait a moment and try again.',
      errorRef: null,
      statusCode: 429,
    },
    {
      name: '500 with a body that is not JSON',
      respond: () => new Response('<html>Bad gateway</html>', { status: 502 }),
      message: 'The server had a temporary issue. Please try again shortly.',
      errorRef: null,
      statusCode: 502,
    },
    {
      name: 'other status',
      respond: () => jsonResponse(404, { error_ref: 'ERR-deadbeef', details: 'no such project' }),
      message: 'Something went wrong while processing your request. Please try again.',
      errorRef: 'ERR-deadbeef',
      statusCode: 404,
      rawDetails: 'no such project',
    },
  ];

  it.each(failures)('fails on $name', async (c) => {
    const call = caller(vi.fn(async () => c.respond()));
    const error = await failureOf(call('project-proxy', { action: 'x' }));
    expect(error.message).toBe(c.message);
    expect(error.errorRef).toBe(c.errorRef);
    expect(error.statusCode).toBe(c.statusCode);
    expect(error.functionName).toBe('project-proxy');
    expect(error.name).toBe('EdgeFunctionError');
    if (c.rawDetails !== undefined) expect(error.rawDetails).toBe(c.rawDetails);
  });

  it.each([
    { name: 'plain data', body: { rows: [1, 2], count: 2 } },
    { name: 'an error text without a reference', body: { error: 'No rows found' } },
    { name: 'a list', body: [{ id: 1 }] },
    { name: 'null', body: null },
  ])('returns $name unchanged', async ({ body }) => {
    const call = caller(vi.fn(async () => jsonResponse(200, body)));
    await expect(call('project-proxy')).resolves.toEqual(body);
  });
});

describe('callService request', () => {
  it('posts JSON with the key and the bearer token', async () => {
    const fetchMock = vi.fn(async (_url: string | URL | Request, _init?: RequestInit) =>
      jsonResponse(200, { ok: true }),
    );
    await caller(fetchMock as typeof fetch)('schema-sync', { project_id: 'p1' });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${BASE}/functions/v1/schema-sync`);
    expect(init?.method).toBe('POST');
    expect(init?.body).toBe('{"project_id":"p1"}');
    expect(init?.headers).toEqual({
      'Content-Type': 'application/json',
      apikey: KEY,
      Authorization: 'Bearer token-1',
    });
  });

  it('refuses to call without a session unless auth is optional, and then sends no Authorization', async () => {
    const fetchMock = vi.fn(async (_url: string | URL | Request, _init?: RequestInit) =>
      jsonResponse(200, { success: true }),
    );
    const call = caller(fetchMock as typeof fetch, null);

    const error = await failureOf(call('project-proxy', {}));
    expect(error.message).toBe('Please sign in to continue.');
    expect(error.functionName).toBe('project-proxy');
    expect(fetchMock).not.toHaveBeenCalled();

    await expect(
      call('send-auth-otp', { email: 'a@b.c' }, { requireAuth: false }),
    ).resolves.toEqual({
      success: true,
    });
    const headers = fetchMock.mock.calls[0][1]?.headers as Record<string, string>;
    expect(Object.keys(headers)).not.toContain('Authorization');
    expect(headers.apikey).toBe(KEY);
  });

  it('reports a transport failure as unreachable', async () => {
    const call = caller(vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    const error = await failureOf(call('agent-chat'));
    expect(error.message).toBe(
      'We could not reach the service. Check your connection and try again.',
    );
    expect(error.statusCode).toBeNull();
  });

  it('aborts after 30 seconds with the time-out text', async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const hanging = vi.fn(
      (_url: string | URL | Request, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => {
          signal = init?.signal ?? undefined;
          signal?.addEventListener('abort', () =>
            reject(new DOMException('aborted', 'AbortError')),
          );
        }),
    );
    const pending = failureOf(caller(hanging as typeof fetch)('generate-report'));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await pending;
    expect(error.message).toBe('The request timed out. The service might be slow or unreachable.');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears its timer when the answer arrives', async () => {
    vi.useFakeTimers();
    await caller(vi.fn(async () => jsonResponse(200, {})))('project-proxy');
    expect(vi.getTimerCount()).toBe(0);
  });
});
