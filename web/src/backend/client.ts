import { AuthClient } from '@supabase/auth-js';
import { PostgrestClient } from '@supabase/postgrest-js';
import { readBackendSettings } from './settings';
import { authorizedFetch, sessionStorageKey } from './authorizedFetch';

// Throws at load when a setting is missing, so nothing renders.
export const backendSettings = readBackendSettings(import.meta.env);

// Every request names the client, as the backend's CORS rules expect this header.
const CLIENT_HEADERS = { 'X-Client-Info': 'varnel-web/1.0.0; runtime=web' };

const auth = new AuthClient({
  url: `${backendSettings.url}/auth/v1`,
  headers: {
    Authorization: `Bearer ${backendSettings.publishableKey}`,
    apikey: backendSettings.publishableKey,
    ...CLIENT_HEADERS,
  },
  storageKey: sessionStorageKey(backendSettings.url),
  storage: globalThis.localStorage,
  persistSession: true,
  autoRefreshToken: true,
  // Sign-in redirects are finished by the callback pages, never from the address.
  detectSessionInUrl: false,
  flowType: 'implicit',
});

const rest = new PostgrestClient(`${backendSettings.url}/rest/v1`, {
  headers: CLIENT_HEADERS,
  schema: 'public',
  fetch: authorizedFetch(backendSettings.publishableKey, async () => {
    const { data } = await auth.getSession();
    return data.session?.access_token ?? null;
  }),
});

/**
 * The one backend client of the interface: accounts (`backend.auth`) and table access
 * (`backend.from(table)`). Server functions go through `callService`. Only these two parts
 * are built, so the window's first script carries no realtime or file-storage code.
 */
export const backend = {
  auth,
  from: (table: string) => rest.from(table),
};

export type BackendClient = typeof backend;
