import { format } from 'date-fns';
import {
  avatarUrl,
  displayName,
  fieldIcon,
  formatValue,
  initial,
  isSensitiveField,
  joinedDate,
  leadingColumns,
  relatedCount,
  rowSummary,
  spaced,
  tabLabel,
  withoutSensitive,
} from './profileRules';

describe('display name', () => {
  it.each([
    ['the configured column', { full_name: 'Ada', email: 'a@x.io' }, 'full_name', 'Ada'],
    ['a configured column that is empty', { full_name: null, email: 'a@x.io' }, 'full_name', null],
    ['e-mail first without a column', { email: 'a@x.io', phone: '+1' }, null, 'a@x.io'],
    ['metadata full name', { user_metadata: { full_name: 'Grace' }, phone: '+1' }, null, 'Grace'],
    ['phone', { phone: '+254700000001' }, null, '+254700000001'],
    ['the key from the address', { email: '' }, null, 'pk-42'],
  ])('%s', (_, user, column, expected) => {
    expect(displayName(user, { display_column: column }, 'pk-42')).toBe(expected);
  });

  it('works without a saved entity', () => {
    expect(displayName({}, null, '7')).toBe('7');
  });
});

describe('avatar', () => {
  it.each([
    ['configured column', { pic: 'https://x/p.png' }, 'pic', 'https://x/p.png'],
    ['configured column missing in the row', { user_metadata: { avatar_url: 'm' } }, 'pic', null],
    [
      'metadata avatar',
      { user_metadata: { avatar_url: 'https://x/m.png' } },
      null,
      'https://x/m.png',
    ],
    ['none', { email: 'a' }, null, null],
  ])('%s', (_, user, column, expected) => {
    expect(avatarUrl(user, { avatar_column: column })).toBe(expected);
  });

  it.each([
    ['ada', 'A'],
    ['élodie', 'É'],
    ['🚀 rocket', '🚀'],
    ['', '?'],
    [null, '?'],
  ])('initial of %s is %s', (name, expected) => {
    expect(initial(name)).toBe(expected);
  });
});

describe('credential columns', () => {
  it.each([
    ['encrypted_password', true],
    ['password_hash', true],
    ['api_token', true],
    ['Refresh_Token', true],
    ['key_hash', true],
    ['client_secret', true],
    ['email', false],
    ['tokenizer_version', true],
    ['username', false],
    ['label', false],
  ])('%s hidden: %s', (name, hidden) => {
    expect(isSensitiveField(name)).toBe(hidden);
  });

  it('drops them from a row and keeps the rest in order', () => {
    const row = { id: 1, encrypted_password: 'x', email: 'a', api_token: 't', label: 'ci' };
    expect(Object.keys(withoutSensitive(row))).toEqual(['id', 'email', 'label']);
  });
});

describe('value formatting', () => {
  const at = (iso: string) => format(new Date(iso), 'MMM d, yyyy HH:mm');
  it.each([
    [null, '—'],
    [undefined, '—'],
    [true, 'Yes'],
    [false, 'No'],
    [{ plan: 'pro', tags: ['a'] }, '{"plan":"pro","tags":["a"]}'],
    [[1, 2], '[1,2]'],
    [0, '0'],
    ['', ''],
    ['hello', 'hello'],
    ['2024-03-01T10:00:00Z', at('2024-03-01T10:00:00Z')],
    ['2024-13-45 not a date', '2024-13-45 not a date'],
    ['12-03-2024', '12-03-2024'],
  ])('%j → %s', (value, expected) => {
    expect(formatValue(value)).toBe(expected);
  });

  it('shows a date-time as short month, day, year and 24-hour time', () => {
    expect(formatValue('2025-01-05T14:03:00')).toBe('Jan 5, 2025 14:03');
  });

  it.each([
    ['2025-01-05T09:00:00', 'January 5, 2025'],
    ['garbage', null],
    [null, null],
  ])('joined %s → %s', (value, expected) => {
    expect(joinedDate(value)).toBe(expected);
  });
});

describe('labels', () => {
  it.each([
    ['support_tickets', 'Support tickets', 'support tickets'],
    ['api_keys', 'Api keys', 'api keys'],
    ['orders', 'Orders', 'orders'],
    ['orders:user_id', 'Orders:user id', 'orders:user id'],
  ])('%s → tab %s, card %s', (name, tab, card) => {
    expect(tabLabel(name)).toBe(tab);
    expect(spaced(name)).toBe(card);
  });
});

describe('field icons', () => {
  it.each([
    ['email', 'mail'],
    ['full_name', 'person'],
    ['user_id', 'person'],
    ['avatar_url', 'globe'],
    ['website', 'globe'],
    ['role', 'shield'],
    ['permissions', 'shield'],
    ['created_at', 'calendar'],
    ['last_sign_in_at', 'calendar'],
    ['birth_date', 'calendar'],
    ['updated', 'calendar'],
    ['id', 'key'],
    ['uuid', 'key'],
    ['profile_file', 'document'],
    ['docs', 'document'],
    ['status', 'clock'],
    ['plan', 'clock'],
  ])('%s → %s', (name, icon) => {
    expect(fieldIcon(name)).toBe(icon);
  });
});

describe('related tables', () => {
  it('summarises a row by its first four shown values', () => {
    expect(rowSummary({ id: 3, note: null, subject: 'Hi', open: true, n: 2, extra: 'x' })).toBe(
      '3 · Hi · Yes · 2',
    );
  });

  it.each([
    [[], 8, [], 0],
    [[{ a: 1, b: 2 }], 8, ['a', 'b'], 0],
    [[{ a: 1, b: 2, c: 3 }], 2, ['a', 'b'], 1],
  ])('columns of %j (at most %i)', (rows, limit, shown, hidden) => {
    expect(leadingColumns(rows, limit)).toEqual({ shown, hidden });
  });

  it('counts by the backend total when there is one, else by the rows', () => {
    const rows = [{ id: 1 }, { id: 2 }];
    expect(relatedCount({ orders: 140 }, 'orders', rows)).toBe(140);
    expect(relatedCount({ orders: 0 }, 'orders', [])).toBe(0);
    expect(relatedCount(undefined, 'orders', rows)).toBe(2);
  });
});
