import {
  FIRST_PAGE,
  hasOtherPages,
  learnNextToken,
  type TokenPaging,
} from '../table-list/tokenPaging';
import {
  authUsersPage,
  filterAuthUsers,
  formatAuthDate,
  newAuthUserError,
  shortUid,
  type AuthUser,
} from './authUsers';
import { providerBadge } from './providerBadges';

describe('provider badges', () => {
  it.each([
    ['google.com', 'Google', 'red'],
    ['password', 'Email/Password', 'blue'],
    ['phone', 'Phone', 'green'],
    ['github.com', 'GitHub', 'gray'],
    ['facebook.com', 'Facebook', 'indigo'],
    ['apple.com', 'Apple', 'zinc'],
    ['twitter.com', 'Twitter', 'sky'],
    ['microsoft.com', 'Microsoft', 'teal'],
    // Unknown ids show themselves, muted; a bare "google" is not Google's id.
    ['oidc.acme', 'oidc.acme', 'muted'],
    ['google', 'google', 'muted'],
    // An id that happens to be an object property must not borrow one.
    ['toString', 'toString', 'muted'],
  ])('%s → %s (%s)', (id, label, tone) => {
    expect(providerBadge(id)).toEqual({ label, tone });
  });
});

const user = (over: Partial<AuthUser>): AuthUser => ({
  uid: 'UidE2e001abcdefghijk',
  email: null,
  email_verified: false,
  display_name: null,
  phone_number: null,
  providers: [],
  disabled: false,
  created_at: null,
  last_sign_in: null,
  ...over,
});

describe('auth user search on the current page', () => {
  const users = [
    user({
      uid: 'UidE2e001abcdefghijk',
      email: 'user001@example.test',
      phone_number: '+254700000001',
    }),
    user({ uid: 'UidE2e002abcdefghijk', email: 'User002@Example.test', display_name: 'Ann Lee' }),
    user({ uid: 'Zq9XYZ', email: null, display_name: null, phone_number: '+14155550100' }),
  ];
  const uidsFor = (text: string) => filterAuthUsers(users, text).map((u) => u.uid);

  it.each([
    ['', ['UidE2e001abcdefghijk', 'UidE2e002abcdefghijk', 'Zq9XYZ']],
    ['USER002@example', ['UidE2e002abcdefghijk']],
    ['ann lee', ['UidE2e002abcdefghijk']],
    // Upper-case parts of a uid still find it, since the uid is compared lower-cased.
    ['E2E00', ['UidE2e001abcdefghijk', 'UidE2e002abcdefghijk']],
    ['XYZ', ['Zq9XYZ']],
    ['+254', ['UidE2e001abcdefghijk']],
    ['+2547000001', []],
    ['+25470000000', ['UidE2e001abcdefghijk']],
    ['nobody', []],
  ])('"%s"', (text, expected) => {
    expect(uidsFor(text)).toEqual(expected);
  });
});

describe('reading a list-auth-users answer', () => {
  it('keeps users with a uid, tolerates missing fields, and reads the next token', () => {
    const page = authUsersPage({
      users: [
        {
          uid: 'u1',
          email: 'a@b.test',
          email_verified: true,
          providers: [{ provider_id: 'password' }, { provider_id: '' }, null],
          disabled: true,
        },
        { email: 'no-uid@b.test' },
        null,
      ],
      next_page_token: 'tok',
    });
    expect(page.users).toEqual([
      user({
        uid: 'u1',
        email: 'a@b.test',
        email_verified: true,
        providers: [{ provider_id: 'password' }],
        disabled: true,
      }),
    ]);
    expect(page.next_page_token).toBe('tok');
  });

  it.each([undefined, null, {}, { users: 'x', next_page_token: '' }])(
    'an empty or odd answer %j is an empty last page',
    (answer) => {
      expect(authUsersPage(answer)).toEqual({ users: [], next_page_token: null });
    },
  );
});

describe('dates and uid preview', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    ['not a date', 'not a date'],
  ])('%j → %s', (value, shown) => {
    expect(formatAuthDate(value)).toBe(shown);
  });

  it('formats a time with year, short month, day, hour and minute in the given locale', () => {
    const iso = '2026-01-01T00:01:00Z';
    const expected = new Date(iso).toLocaleString('en-US', {
      year: 'numeric',
      month: 'short',
      day: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
    });
    expect(formatAuthDate(iso, 'en-US')).toBe(expected);
    expect(expected).toMatch(/2026/);
    expect(expected).toMatch(/Dec|Jan/);
  });

  it('shows the first 12 characters of a uid', () => {
    expect(shortUid('UidE2e001abcdefghijk')).toBe('UidE2e001abc…');
  });
});

describe('create-user form', () => {
  it.each([
    ['', '', 'Email and password are required'],
    ['a@b.test', '', 'Email and password are required'],
    ['', 'secret1', 'Email and password are required'],
    ['a@b.test', '12345', 'Password must be at least 6 characters'],
    ['a@b.test', '123456', null],
  ])('%j / %j → %s', (email, password, expected) => {
    expect(newAuthUserError(email, password)).toBe(expected);
  });
});

describe('auth user pager visibility', () => {
  const lastOfTwo: TokenPaging = { tokens: [null, 't1'], index: 1 };
  it.each<[string, TokenPaging, string | null, boolean]>([
    // A full page of exactly 50 with no next token is the only page: no pager.
    ['one full page, no next token', FIRST_PAGE, null, false],
    ['first page with a next token', FIRST_PAGE, 't1', true],
    ['last of several pages', lastOfTwo, null, true],
  ])('%s', (_name, paging, next, shown) => {
    expect(hasOtherPages(learnNextToken(paging, next), next)).toBe(shown);
  });
});
