import {
  ACCEPT_TERMS_MESSAGE,
  FILL_ALL_FIELDS_MESSAGE,
  greetingName,
  isSignUpPath,
  newPasswordProblem,
  setPasswordProblem,
  signUpProblem,
} from './rules';

describe('signUpProblem', () => {
  const complete = { accepted: true, firstName: 'Ada', lastName: 'Lovelace', country: 'Kenya' };
  it.each([
    [
      'nothing accepted or filled',
      { accepted: false, firstName: '', lastName: '', country: '' },
      ACCEPT_TERMS_MESSAGE,
    ],
    ['names filled but not accepted', { ...complete, accepted: false }, ACCEPT_TERMS_MESSAGE],
    ['no country', { ...complete, country: '' }, FILL_ALL_FIELDS_MESSAGE],
    ['no first name', { ...complete, firstName: '' }, FILL_ALL_FIELDS_MESSAGE],
    ['a last name of spaces', { ...complete, lastName: '   ' }, FILL_ALL_FIELDS_MESSAGE],
    ['everything given', complete, null],
  ])('%s', (_case, fields, expected) => {
    expect(signUpProblem(fields)).toBe(expected);
  });
});

describe('password checks', () => {
  it.each([
    ['', '', 'Please enter a new password', 'Please enter a password'],
    ['   ', 'x', 'Please enter a new password', 'Password must be at least 6 characters'],
    // Mismatch comes before length on the reset page, after it on the set-password page.
    ['abc', 'abd', 'Passwords do not match', 'Password must be at least 6 characters'],
    ['abcdef', 'abcdeg', 'Passwords do not match', 'Passwords do not match'],
    [
      'abc',
      'abc',
      'Password must be at least 6 characters',
      'Password must be at least 6 characters',
    ],
    ['abcdef', 'abcdef', null, null],
  ])('%j / %j', (password, confirmation, afterReset, afterGoogle) => {
    expect(newPasswordProblem(password, confirmation)).toBe(afterReset);
    expect(setPasswordProblem(password, confirmation)).toBe(afterGoogle);
  });
});

describe('greetingName', () => {
  it.each([
    [
      { email: 'a@b.c', user_metadata: { full_name: 'Grace Brewster Hopper', display_name: 'G' } },
      'Grace',
    ],
    [{ email: 'a@b.c', user_metadata: { full_name: '  ', display_name: 'Ada Lovelace' } }, 'Ada'],
    [{ email: 'ada@example.com', user_metadata: {} }, 'ada@example.com'],
    [{ email: '', user_metadata: {} }, 'there'],
    [null, 'there'],
  ])('%j → %s', (user, expected) => {
    expect(greetingName(user)).toBe(expected);
  });
});

it('treats only the two sign-up addresses as sign-up mode', () => {
  expect(['/signup', '/auth/signup', '/login', '/signup/x'].map(isSignUpPath)).toEqual([
    true,
    true,
    false,
    false,
  ]);
});
