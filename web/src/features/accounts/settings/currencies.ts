export interface CurrencyOption {
  code: string;
  symbol: string;
  name: string;
}

/** Currencies offered on the profile page, in display order. */
export const PROFILE_CURRENCIES: readonly CurrencyOption[] = [
  { code: 'USD', symbol: '$', name: 'US Dollar' },
  { code: 'EUR', symbol: 'EUR', name: 'Euro' },
  { code: 'GBP', symbol: 'GBP', name: 'British Pound' },
  { code: 'JPY', symbol: 'JPY', name: 'Japanese Yen' },
  { code: 'AUD', symbol: 'AUD', name: 'Australian Dollar' },
  { code: 'CAD', symbol: 'CAD', name: 'Canadian Dollar' },
  { code: 'KES', symbol: 'KES', name: 'Kenyan Shilling' },
];

export const DEFAULT_CURRENCY = 'USD';

export function currencyLabel(option: CurrencyOption): string {
  return `${option.symbol} ${option.code} - ${option.name}`;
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
