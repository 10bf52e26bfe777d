export interface BackendSettings {
  /** Base address of the backend (scheme and host, no path). */
  url: string;
  /** Public client key sent with every request. */
  publishableKey: string;
}

export const MISSING_SETTINGS_MESSAGE =
  'Missing backend environment settings: set VITE_BACKEND_URL (backend URL) and ' +
  'VITE_PUBLISHABLE_KEY (publishable key) in the environment file (.env) of the build.';

/**
 * Reads the two build settings. Either one empty stops the interface from loading: a client
 * without an address or key would only fail later with far less helpful errors.
 */
export function readBackendSettings(env: {
  VITE_BACKEND_URL?: string;
  VITE_PUBLISHABLE_KEY?: string;
}): BackendSettings {
  const url = (env.VITE_BACKEND_URL ?? '').trim().replace(/\/+$/, '');
  const publishableKey = (env.VITE_PUBLISHABLE_KEY ?? '').trim();
  if (!url || !publishableKey) throw new Error(MISSING_SETTINGS_MESSAGE);
  return { url, publishableKey };
}
