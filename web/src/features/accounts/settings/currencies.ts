export interface CurrencyOption {
  code: string;
  symbol: string;
  name: string;
}

/** Currencies offered on the profile page, in display order. */
export const PROFILE_CURRENCIES: readonly CurrencyOption[] = [
  { code: 'USD', symbol: '$', name: 'US Dollar' },
  { code: 'EUR', symbol: '€', name: 'Euro' },
  { code: 'GBP', symbol: '£', name: 'British Pound' },
  { code: 'JPY', symbol: '¥', name: 'Japanese Yen' },
  { code: 'AUD', symbol: 'A$', name: 'Australian Dollar' },
  { code: 'CAD', symbol: 'C$', name: 'Canadian Dollar' },
  { code: 'KES', symbol: 'KSh', name: 'Kenyan Shilling' },
];

export const DEFAULT_CURRENCY = 'USD';

/** "€ EUR - Euro"; a symbol that is only the code again is left out. */
export function currencyLabel(option: CurrencyOption): string {
  const symbol = option.symbol && option.symbol !== option.code ? `${option.symbol} ` : '';
  return `${symbol}${option.code} - ${option.name}`;
}

export interface ProfileForm {
  displayName: string;
  workspaceName: string;
  baseCurrency: string;
}

/** The form's values for a loaded profile: missing names empty, a missing currency "USD". */
export function profileForm(profile: {
  display_name: string | null;
  workspace_name: string | null;
  base_currency: string | null;
}): ProfileForm {
  return {
    displayName: profile.display_name ?? '',
    workspaceName: profile.workspace_name ?? '',
    // A stored code outside the list (e.g. "NGN") is kept as is, so saving does not change it.
    baseCurrency: profile.base_currency || DEFAULT_CURRENCY,
  };
}

/** The profile update for a save: an emptied name leaves the stored name as it is. */
export function profileChanges(form: ProfileForm) {
  const changes: { display_name?: string; workspace_name?: string; base_currency: string } = {
    base_currency: form.baseCurrency || DEFAULT_CURRENCY,
  };
  const displayName = form.displayName.trim();
  const workspaceName = form.workspaceName.trim();
  if (displayName) changes.display_name = displayName;
  if (workspaceName) changes.workspace_name = workspaceName;
  return changes;
}
