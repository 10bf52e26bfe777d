import { callbackDestination, checkCallback, SECURITY_CHECK_FAILED } from './googleCallback';

describe('checkCallback', () => {
  it.each([
    [
      'Google reported an error',
      { code: 'c', state: 's', error: 'access_denied' },
      's',
      { ok: false, message: 'Google sign-in was cancelled or failed: access_denied' },
    ],
    [
      'no code',
      { code: null, state: 's', error: null },
      's',
      { ok: false, message: 'No authorization code received from Google.' },
    ],
    [
      'a different state',
      { code: 'c', state: 'forged', error: null },
      's',
      { ok: false, message: SECURITY_CHECK_FAILED },
    ],
    // Nothing stored means this window never started a sign-in: refuse rather than skip the check.
    [
      'no stored state',
      { code: 'c', state: 's', error: null },
      null,
      { ok: false, message: SECURITY_CHECK_FAILED },
    ],
    [
      'no returned state',
      { code: 'c', state: null, error: null },
      's',
      { ok: false, message: SECURITY_CHECK_FAILED },
    ],
    ['matching state', { code: 'c', state: 's', error: null }, 's', { ok: true, code: 'c' }],
  ])('%s', (_case, query, stored, expected) => {
    expect(checkCallback(query, stored)).toEqual(expected);
  });
});

describe('callbackDestination', () => {
  it.each([
    [true, null, '/auth/set-password', "Almost there! Let's set up your password..."],
    [false, false, '/onboarding/terms', 'Resuming setup...'],
    [false, null, '/auth/set-password', 'Setting up your account...'],
    [false, true, 'landing', 'Welcome back! Loading dashboard...'],
  ])('new user %s, onboarding completed %s', (isNew, completed, to, status) => {
    expect(callbackDestination(isNew, completed)).toEqual({ to, status });
  });
});
