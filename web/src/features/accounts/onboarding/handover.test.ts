import type { User } from '@supabase/auth-js';
import {
  adminNotificationBody,
  finalisingLine,
  onboardingDisplayName,
  reachedEnd,
  readyMessage,
  welcomeEmailBody,
} from './handover';

it.each([
  // scrollTop, visible height, full height
  [0, 500, 1000, false],
  [479, 500, 1000, false],
  [480, 500, 1000, true],
  [500, 500, 1000, true],
  [0, 500, 500, true],
])('scrolled %i of %i/%i → read: %s', (top, visible, full, read) => {
  expect(reachedEnd(top, visible, full)).toBe(read);
});

const user = (metadata: Record<string, unknown>, email = 'ada@example.com', provider?: string) =>
  ({ email, user_metadata: metadata, app_metadata: provider ? { provider } : {} }) as User;

it.each([
  [user({ display_name: 'Ada Lovelace' }), 'Ada Lovelace'],
  [user({ display_name: '  ' }), 'ada@example.com'],
  [user({}, ''), 'John Doe'],
])('the hand-over display name of %j is %s', (u, name) => {
  expect(onboardingDisplayName(u)).toBe(name);
});

describe('messages after set-up', () => {
  it.each([
    ['Ada Lovelace', { email: 'a@b.c', firstName: 'Ada' }],
    ['', { email: 'a@b.c' }],
    [undefined, { email: 'a@b.c' }],
  ])('welcome e-mail for display name %j', (displayName, body) => {
    expect(welcomeEmailBody('a@b.c', displayName)).toEqual(body);
  });

  it.each([
    [undefined, 'Email'],
    ['google', 'google'],
  ])('operator notice names the sign-up method (provider %s)', (provider, method) => {
    expect(adminNotificationBody(user({}, 'a@b.c', provider), 'Ada', 'Engines')).toEqual({
      name: 'Ada',
      email: 'a@b.c',
      workspaceName: 'Engines',
      signupMethod: method,
      country: '',
    });
  });

  it('names the workspace in the welcome toast, or says "Your workspace"', () => {
    expect(readyMessage('Engines')).toBe('Welcome to Varnel! Engines is ready.');
    expect(readyMessage('')).toBe('Welcome to Varnel! Your workspace is ready.');
  });
});

it.each([
  ['Engines', 'configuring Engines. Almost there.'],
  ['Acme Co.', 'configuring Acme Co. Almost there.'],
  ['Go!', 'configuring Go! Almost there.'],
  ['  ', 'configuring your workspace. Almost there.'],
  [undefined, 'configuring your workspace. Almost there.'],
])('the finalising line for %j ends in one stop', (name, ending) => {
  expect(finalisingLine(name)).toBe(`We're securing your credentials and ${ending}`);
});
