import { EdgeFunctionError } from './EdgeFunctionError';

export const SERVICE_TIMEOUT_MS = 30_000;

export const SERVICE_MESSAGES = {
  signIn: 'Please sign in to continue.',
  timeout: 'The request timed out. The service might be slow or unreachable.',
  network: 'We could not reach the service. Check your connection and try again.',
  unauthorized: 'Your session appears to be expired. Please sign in again.',
  forbidden: 'You do not have permission to perform this action.',
  rateLimited: 'Too many requests. Please wait a moment and try again.',
  serverError: 'The server had a temporary issue. Please try again shortly.',
  other: 'Something went wrong while processing your request. Please try again.',
} as const;

export interface ServiceCallOptions {
  /** Whether a signed-in session is needed (default true). */
  requireAuth?: boolean;
  /** Lets the caller (e.g. the query cache) cancel the request early. */
  signal?: AbortSignal;
}

export interface ServiceCallerDeps {
  baseUrl: string;
  publishableKey: string;
  /** The current session's access token, or null when signed out. */
  getAccessToken: () => Promise<string | null>;
  fetch?: typeof fetch;
  timeoutMs?: number;
}

export type ServiceCall = <T = unknown>(
  name: string,
  body?: unknown,
  options?: ServiceCallOptions,
) => Promise<T>;

type Answer = Record<string, unknown>;

function isObject(value: unknown): value is Answer {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function messageForStatus(status: number): string {
  if (status === 401) return SERVICE_MESSAGES.unauthorized;
  if (status === 403) return SERVICE_MESSAGES.forbidden;
  if (status === 429) return SERVICE_MESSAGES.rateLimited;
  if (status >= 500) return SERVICE_MESSAGES.serverError;
  return SERVICE_MESSAGES.other;
}

/** Builds a service caller bound to one backend; `callService` is the app-wide instance. */
export function createServiceCaller(deps: ServiceCallerDeps): ServiceCall {
  const timeoutMs = deps.timeoutMs ?? SERVICE_TIMEOUT_MS;

  return async function callService<T>(
    name: string,
    body: unknown = {},
    options: ServiceCallOptions = {},
  ): Promise<T> {
    const requireAuth = options.requireAuth !== false;
    const token = await deps.getAccessToken();
    if (requireAuth && !token)
      throw new EdgeFunctionError(SERVICE_MESSAGES.signIn, null, null, name);

    const headers: Record<string, string> = {
      'Content-Type': 'application/json',
      apikey: deps.publishableKey,
    };
    if (token) headers.Authorization = `Bearer ${token}`;

    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    const onCallerAbort = () => controller.abort();
    options.signal?.addEventListener('abort', onCallerAbort);

    let response: Response;
    try {
      response = await (deps.fetch ?? fetch)(`${deps.baseUrl}/functions/v1/${name}`, {
        method: 'POST',
        headers,
        body: JSON.stringify(body ?? {}),
        signal: controller.signal,
      });
    } catch (error) {
      if (timedOut) throw new EdgeFunctionError(SERVICE_MESSAGES.timeout, null, null, name);
      // A cancellation by the caller is not a failure to show; pass it on as it came.
      if (options.signal?.aborted) throw error;
      throw new EdgeFunctionError(SERVICE_MESSAGES.network, null, null, name);
    } finally {
      clearTimeout(timer);
      options.signal?.removeEventListener('abort', onCallerAbort);
    }

    let answer: unknown;
    try {
      answer = await response.json();
    } catch {
      answer = null;
    }

    if (!response.ok) {
      const fields = isObject(answer) ? answer : {};
      const message = text(fields.error) || messageForStatus(response.status);
      throw new EdgeFunctionError(
        message,
        text(fields.error_ref),
        response.status,
        name,
        text(fields.details),
      );
    }

    if (isObject(answer) && answer.error && answer.error_ref) {
      throw new EdgeFunctionError(
        text(answer.error) ?? SERVICE_MESSAGES.other,
        String(answer.error_ref),
        null,
        name,
        text(answer.details),
      );
    }

    return answer as T;
  };
}
