import { backend, backendSettings } from './client';
import { createServiceCaller } from './serviceCaller';

export type { ServiceCallOptions } from './serviceCaller';

/**
 * POSTs a JSON body to a named server function with the session's token and a 30-second
 * limit. Fails with `EdgeFunctionError`. An answer carrying only an `error` text is returned
 * as data; the caller decides whether that is a failure.
 */
export const callService = createServiceCaller({
  baseUrl: backendSettings.url,
  publishableKey: backendSettings.publishableKey,
  getAccessToken: async () => {
    const { data } = await backend.auth.getSession();
    return data.session?.access_token ?? null;
  },
});
