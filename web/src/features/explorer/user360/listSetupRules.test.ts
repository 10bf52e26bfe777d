import { lastSignIn, pageCount, profilePath, shortKey } from './listRules';
import {
  canAddRelationship,
  canAddResource,
  DEFAULT_DRAFT,
  draftFromEntity,
  openingStep,
  scannedRelationships,
} from './setupRules';

describe('user list', () => {
  it.each([
    [0, 0],
    [1, 1],
    [50, 1],
    [51, 2],
    [120, 3],
  ])('%i users make %i pages', (total, pages) => {
    expect(pageCount(total)).toBe(pages);
  });

  it('shortens the key and links to the profile with the key encoded', () => {
    expect(shortKey('3f1c9a2e-0000-4000-8000-000000000000')).toBe('UUID: 3f1c9a2e...');
    expect(shortKey(7)).toBe('UUID: 7...');
    expect(profilePath('p1', 'a/b c?')).toBe('/project/p1/user360/a%2Fb%20c%3F');
  });

  it.each([
    [
      { last_sign_in_at: '2025-01-05T10:00:00Z' },
      new Date('2025-01-05T10:00:00Z').toLocaleDateString(),
    ],
    [{ last_sign_in_at: null }, null],
    [{ last_sign_in_at: 'never' }, null],
    [{}, null],
    [undefined, null],
  ])('last sign-in of %j', (raw, expected) => {
    expect(lastSignIn(raw)).toBe(expected);
  });
});

describe('set-up', () => {
  const saved = {
    table_name: 'profiles',
    primary_key_column: 'uid',
    display_column: null,
    avatar_column: 'photo',
    tracking_mode: 'manual' as const,
  };

  it('fills the form from the saved entity, defaults for what it lacks', () => {
    expect(draftFromEntity(null)).toEqual(DEFAULT_DRAFT);
    expect(draftFromEntity(saved)).toEqual({
      table_name: 'profiles',
      primary_key_column: 'uid',
      display_column: 'email',
      avatar_column: 'photo',
      tracking_mode: 'manual',
    });
  });

  it.each([
    [null, 1],
    [{ ...saved, tracking_mode: 'auto' as const }, 1],
    [saved, 3],
  ])('opens at the right step for %j', (entity, step) => {
    expect(openingStep(entity)).toBe(step);
  });

  it('keeps only scan suggestions that point at the user table, labelled by table', () => {
    const suggestions = [
      { table_name: 'orders', column_name: 'user_id', referenced_table: 'users' },
      { table_name: 'audit', column_name: 'actor', referenced_table: 'auth.users' },
      { table_name: 'invoices', column_name: 'customer_id', referenced_table: 'customers' },
      { table_name: 'support_tickets', column_name: 'user_id', referenced_table: 'users' },
      { table_name: 'mirror', column_name: 'user_id', referenced_table: 'Users' },
    ];
    expect(scannedRelationships(suggestions, 'users')).toEqual([
      { table_name: 'orders', foreign_key_column: 'user_id', label: 'orders' },
      { table_name: 'support_tickets', foreign_key_column: 'user_id', label: 'support_tickets' },
    ]);
    expect(scannedRelationships(suggestions, 'auth.users')).toEqual([
      { table_name: 'audit', foreign_key_column: 'actor', label: 'audit' },
    ]);
  });

  it.each([
    [{ table_name: 'orders', foreign_key_column: 'user_id', label: '' }, true],
    [{ table_name: 'orders', foreign_key_column: '  ', label: 'Orders' }, false],
    [{ table_name: '', foreign_key_column: 'user_id', label: 'Orders' }, false],
  ])('relationship %j can be added: %s', (draft, ok) => {
    expect(canAddRelationship(draft)).toBe(ok);
  });

  it.each([
    [{ table_name: 'files', file_url_column: 'url', user_reference_column: 'owner_id' }, true],
    [{ table_name: 'files', file_url_column: 'url', user_reference_column: '' }, false],
    [{ table_name: 'files', file_url_column: '', user_reference_column: 'owner_id' }, false],
  ])('resource %j can be added: %s', (draft, ok) => {
    expect(canAddResource(draft)).toBe(ok);
  });
});
