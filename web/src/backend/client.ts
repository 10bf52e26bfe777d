import { createClient } from '@supabase/supabase-js';
import { readBackendSettings } from './settings';

// Throws at load when a setting is missing, so nothing renders.
export const backendSettings = readBackendSettings(import.meta.env);

/**
 * The one backend client of the interface. Hooks use it for authentication and table access
 * (`backend.from(table)`); server functions go through `callService` instead.
 */
export const backend = createClient(backendSettings.url, backendSettings.publishableKey, {
  auth: {
    storage: globalThis.localStorage,
    persistSession: true,
    autoRefreshToken: true,
    // Sign-in redirects are finished by the callback pages, never from the address.
    detectSessionInUrl: false,
  },
});

export type BackendClient = typeof backend;
