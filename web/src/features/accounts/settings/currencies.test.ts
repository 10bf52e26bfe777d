import { currencyLabel, PROFILE_CURRENCIES, profileChanges, profileForm } from './currencies';

it('offers the profile currencies in order, each as symbol, code and name', () => {
  expect(PROFILE_CURRENCIES.map(currencyLabel)).toEqual([
    '$ USD - US Dollar',
    '€ EUR - Euro',
    '£ GBP - British Pound',
    '¥ JPY - Japanese Yen',
    'A$ AUD - Australian Dollar',
    'C$ CAD - Canadian Dollar',
    'KSh KES - Kenyan Shilling',
  ]);
  // Never the code twice.
  expect(currencyLabel({ code: 'NGN', symbol: 'NGN', name: 'Nigeria Naira' })).toBe(
    'NGN - Nigeria Naira',
  );
});

describe('profile form and save', () => {
  it.each([
    [
      'a full profile',
      { display_name: 'Ada', workspace_name: 'Engines', base_currency: 'KES' },
      { displayName: 'Ada', workspaceName: 'Engines', baseCurrency: 'KES' },
    ],
    [
      'missing values',
      { display_name: null, workspace_name: null, base_currency: null },
      { displayName: '', workspaceName: '', baseCurrency: 'USD' },
    ],
    // Not in the list: kept, so a save writes it back unchanged.
    [
      'a currency from onboarding only',
      { display_name: 'Ada', workspace_name: 'W', base_currency: 'NGN' },
      { displayName: 'Ada', workspaceName: 'W', baseCurrency: 'NGN' },
    ],
  ])('fills the form from %s', (_case, profile, form) => {
    expect(profileForm(profile)).toEqual(form);
  });

  it.each([
    [
      'emptied names are left out, so the stored names stay',
      { displayName: '', workspaceName: '  ', baseCurrency: 'EUR' },
      { base_currency: 'EUR' },
    ],
    [
      'typed names are saved trimmed',
      { displayName: ' Ada L ', workspaceName: 'Engines', baseCurrency: 'NGN' },
      { display_name: 'Ada L', workspace_name: 'Engines', base_currency: 'NGN' },
    ],
    [
      'no currency saves USD',
      { displayName: 'A', workspaceName: 'B', baseCurrency: '' },
      { display_name: 'A', workspace_name: 'B', base_currency: 'USD' },
    ],
  ])('%s', (_case, form, changes) => {
    expect(profileChanges(form)).toEqual(changes);
  });
});
