import type { User } from '@supabase/auth-js';
import { firstWord } from '../signin/rules';

/** Navigation state carried from step to step; it grows as the user moves on. */
export interface OnboardingHandover {
  terms_accepted?: boolean;
  terms_accepted_at?: string;
  warning_accepted?: boolean;
  warning_accepted_at?: string;
  displayName?: string;
  workspaceName?: string;
  baseCurrency?: string;
}

function asHandover(state: unknown): OnboardingHandover {
  return state && typeof state === 'object' ? (state as OnboardingHandover) : {};
}

export function hasAcceptedTerms(state: unknown): boolean {
  return asHandover(state).terms_accepted === true;
}

export function hasBothAcceptances(state: unknown): boolean {
  const handover = asHandover(state);
  return handover.terms_accepted === true && handover.warning_accepted === true;
}

/** What goes back to the workspace step after a failed set-up: no name, no currency. */
export function acceptancesOnly(state: unknown): OnboardingHandover {
  const { terms_accepted, terms_accepted_at, warning_accepted, warning_accepted_at, displayName } =
    asHandover(state);
  return { terms_accepted, terms_accepted_at, warning_accepted, warning_accepted_at, displayName };
}

export function readHandover(state: unknown): OnboardingHandover {
  return asHandover(state);
}

/** The name shown as signee on the legal steps. */
export function signeeName(user: Pick<User, 'email' | 'user_metadata'> | null): string {
  const name = user?.user_metadata?.display_name;
  return (typeof name === 'string' && name.trim()) || user?.email || '—';
}

/** The display name the warning step hands on. */
export function onboardingDisplayName(user: Pick<User, 'email' | 'user_metadata'> | null): string {
  const name = user?.user_metadata?.display_name;
  return (typeof name === 'string' && name.trim()) || user?.email || 'John Doe';
}

/** Counts as read once the panel is scrolled to within 20 pixels of its end. */
export function reachedEnd(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollTop + clientHeight >= scrollHeight - 20;
}

export const ONBOARDING_CURRENCIES = [
  { code: 'USD', label: 'USD - US Dollar' },
  { code: 'KES', label: 'KES - Kenya Shilling' },
  { code: 'EUR', label: 'EUR - Euro' },
  { code: 'GBP', label: 'GBP - British Pound' },
  { code: 'NGN', label: 'NGN - Nigeria Naira' },
] as const;

export function welcomeEmailBody(email: string, displayName: string | undefined) {
  const firstName = firstWord(displayName);
  return firstName ? { email, firstName } : { email };
}

export function adminNotificationBody(
  user: Pick<User, 'email' | 'app_metadata'>,
  displayName: string,
  workspaceName: string,
) {
  const provider = user.app_metadata?.provider;
  return {
    name: displayName,
    email: user.email ?? '',
    workspaceName,
    signupMethod: typeof provider === 'string' && provider ? provider : 'Email',
    country: '',
  };
}

/** The finalising line; a name that already ends a sentence ("Co.") gets no second stop. */
export function finalisingLine(workspaceName: string | undefined): string {
  const name = workspaceName?.trim() || 'your workspace';
  const stop = /[.!?]$/.test(name) ? '' : '.';
  return `We're securing your credentials and configuring ${name}${stop} Almost there.`;
}

export function readyMessage(workspaceName: string | undefined): string {
  return `Welcome to Varnel! ${workspaceName || 'Your workspace'} is ready.`;
}
