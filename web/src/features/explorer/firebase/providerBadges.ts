/** How a sign-in provider is shown: its label and the colour family of its badge. */
export interface ProviderBadge {
  label: string;
  tone: ProviderTone;
}

export type ProviderTone =
  'red' | 'blue' | 'green' | 'gray' | 'indigo' | 'zinc' | 'sky' | 'teal' | 'muted';

// Keyed by the provider ids Firebase Authentication writes into providerUserInfo.
const KNOWN: Readonly<Record<string, ProviderBadge>> = {
  'google.com': { label: 'Google', tone: 'red' },
  password: { label: 'Email/Password', tone: 'blue' },
  phone: { label: 'Phone', tone: 'green' },
  'github.com': { label: 'GitHub', tone: 'gray' },
  'facebook.com': { label: 'Facebook', tone: 'indigo' },
  'apple.com': { label: 'Apple', tone: 'zinc' },
  'twitter.com': { label: 'Twitter', tone: 'sky' },
  'microsoft.com': { label: 'Microsoft', tone: 'teal' },
};

/** The badge of a provider id; an id we do not know shows itself on a muted badge. */
export function providerBadge(providerId: string): ProviderBadge {
  return Object.hasOwn(KNOWN, providerId)
    ? KNOWN[providerId]
    : { label: providerId, tone: 'muted' };
}

export const PROVIDER_TONE_CLASS: Readonly<Record<ProviderTone, string>> = {
  red: 'border-red-200 bg-red-100 text-red-800 dark:border-red-900 dark:bg-red-950 dark:text-red-300',
  blue: 'border-blue-200 bg-blue-100 text-blue-800 dark:border-blue-900 dark:bg-blue-950 dark:text-blue-300',
  green:
    'border-green-200 bg-green-100 text-green-800 dark:border-green-900 dark:bg-green-950 dark:text-green-300',
  gray: 'border-gray-300 bg-gray-100 text-gray-800 dark:border-gray-700 dark:bg-gray-900 dark:text-gray-300',
  indigo:
    'border-indigo-200 bg-indigo-100 text-indigo-800 dark:border-indigo-900 dark:bg-indigo-950 dark:text-indigo-300',
  zinc: 'border-zinc-300 bg-zinc-200 text-zinc-900 dark:border-zinc-700 dark:bg-zinc-800 dark:text-zinc-200',
  sky: 'border-sky-200 bg-sky-100 text-sky-800 dark:border-sky-900 dark:bg-sky-950 dark:text-sky-300',
  teal: 'border-teal-200 bg-teal-100 text-teal-800 dark:border-teal-900 dark:bg-teal-950 dark:text-teal-300',
  muted: 'border-border bg-muted text-muted-foreground',
};
