export const SECURITY_CHECK_FAILED = 'Security check failed. Please try signing in again.';

export interface CallbackQuery {
  code: string | null;
  state: string | null;
  error: string | null;
}

export type CallbackCheck = { ok: true; code: string } | { ok: false; message: string };

/**
 * Decides whether a Google return may be exchanged. The state must match the one stored when
 * the sign-in started: without that check a forged return could sign the user into an
 * account of the forger's choosing.
 */
export function checkCallback(query: CallbackQuery, storedState: string | null): CallbackCheck {
  if (query.error) {
    return { ok: false, message: `Google sign-in was cancelled or failed: ${query.error}` };
  }
  if (!query.code) return { ok: false, message: 'No authorization code received from Google.' };
  if (!storedState || !query.state || storedState !== query.state) {
    return { ok: false, message: SECURITY_CHECK_FAILED };
  }
  return { ok: true, code: query.code };
}

/** Where a signed-in Google user goes next, with the status line shown meanwhile. */
export function callbackDestination(isNewUser: boolean, onboardingCompleted: boolean | null) {
  if (isNewUser)
    return { status: "Almost there! Let's set up your password...", to: '/auth/set-password' };
  if (onboardingCompleted === false)
    return { status: 'Resuming setup...', to: '/onboarding/terms' };
  if (onboardingCompleted === null) {
    return { status: 'Setting up your account...', to: '/auth/set-password' };
  }
  return { status: 'Welcome back! Loading dashboard...', to: 'landing' as const };
}
