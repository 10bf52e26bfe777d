/**
 * `fetch` for table requests: sends the publishable key as `apikey` and the session's token
 * (the key when signed out) as the bearer, unless the request already names either.
 */
export function authorizedFetch(
  publishableKey: string,
  accessToken: () => Promise<string | null>,
  send: typeof fetch = (...args) => fetch(...args),
): typeof fetch {
  return async (input, init) => {
    const token = (await accessToken()) ?? publishableKey;
    const headers = new Headers(init?.headers);
    if (!headers.has('apikey')) headers.set('apikey', publishableKey);
    if (!headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`);
    return send(input, { ...init, headers });
  };
}

/**
 * Where the session lives in local storage: `sb-<first label of the backend's host>-auth-token`,
 * the name sessions were stored under before, so a signed-in user stays signed in.
 */
export function sessionStorageKey(backendUrl: string): string {
  return `sb-${new URL(backendUrl).hostname.split('.')[0]}-auth-token`;
}
