export const ACCEPT_TERMS_MESSAGE = 'Please accept the Privacy Policy and Terms of Service';
export const FILL_ALL_FIELDS_MESSAGE = 'Please fill in all fields';
export const MIN_PASSWORD_LENGTH = 6;

export interface SignUpFields {
  accepted: boolean;
  firstName: string;
  lastName: string;
  country: string;
}

/** The first reason a sign-up cannot be sent, in the order the page checks them, or null. */
export function signUpProblem(fields: SignUpFields): string | null {
  if (!fields.accepted) return ACCEPT_TERMS_MESSAGE;
  if (!fields.firstName.trim() || !fields.lastName.trim() || !fields.country) {
    return FILL_ALL_FIELDS_MESSAGE;
  }
  return null;
}

/** Checks of the new-password page (reset link): empty, then mismatch, then length. */
export function newPasswordProblem(password: string, confirmation: string): string | null {
  if (!password.trim()) return 'Please enter a new password';
  if (password !== confirmation) return 'Passwords do not match';
  if (password.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 6 characters';
  return null;
}

/** Checks of the set-password page (after Google): empty, then length, then mismatch. */
export function setPasswordProblem(password: string, confirmation: string): string | null {
  if (!password) return 'Please enter a password';
  if (password.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 6 characters';
  if (password !== confirmation) return 'Passwords do not match';
  return null;
}

/** The sign-in page's mode: sign-up on its two sign-up addresses, else sign-in. */
export function isSignUpPath(pathname: string): boolean {
  return pathname === '/signup' || pathname === '/auth/signup';
}

export function firstWord(text: string | null | undefined): string {
  return (text ?? '').trim().split(/\s+/)[0] ?? '';
}

interface MetadataUser {
  email?: string | null;
  user_metadata?: Record<string, unknown> | null;
}

function metadataText(user: MetadataUser | null | undefined, key: string): string {
  const value = user?.user_metadata?.[key];
  return typeof value === 'string' ? value.trim() : '';
}

/** The name the set-password page greets: from the full name, display name or e-mail. */
export function greetingName(user: MetadataUser | null | undefined): string {
  const source =
    metadataText(user, 'full_name') || metadataText(user, 'display_name') || user?.email || '';
  return firstWord(source) || 'there';
}

export function fullName(user: MetadataUser | null | undefined): string {
  return metadataText(user, 'full_name');
}
