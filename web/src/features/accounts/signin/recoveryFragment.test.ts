import { parseRecoveryFragment } from './recoveryFragment';

describe('parseRecoveryFragment', () => {
  it.each([
    [
      '#access_token=at.x.y&refresh_token=rt1&expires_in=3600&token_type=bearer&type=recovery',
      { kind: 'session', accessToken: 'at.x.y', refreshToken: 'rt1', type: 'recovery' },
    ],
    [
      'access_token=a&refresh_token=b',
      { kind: 'session', accessToken: 'a', refreshToken: 'b', type: null },
    ],
    ['#access_token=a', { kind: 'none' }],
    ['', { kind: 'none' }],
    [
      '#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired',
      { kind: 'error', message: 'Email link is invalid or has expired' },
    ],
    ['#error=server_error', { kind: 'error', message: 'server_error' }],
  ])('%s', (hash, expected) => {
    expect(parseRecoveryFragment(hash)).toEqual(expected);
  });
});
