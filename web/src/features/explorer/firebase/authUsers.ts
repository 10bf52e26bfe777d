/** One Firebase Authentication user as the backend lists it. */
export interface AuthUser {
  uid: string;
  email: string | null;
  email_verified: boolean;
  display_name: string | null;
  phone_number: string | null;
  providers: { provider_id: string }[];
  disabled: boolean;
  created_at: string | null;
  last_sign_in: string | null;
}

export interface AuthUsersPage {
  users: AuthUser[];
  next_page_token: string | null;
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function providersOf(value: unknown): { provider_id: string }[] {
  if (!Array.isArray(value)) return [];
  const out: { provider_id: string }[] = [];
  for (const entry of value) {
    const id = text((entry as { provider_id?: unknown } | null)?.provider_id);
    if (id) out.push({ provider_id: id });
  }
  return out;
}

/** Reads a `list-auth-users` answer; entries without a uid are not users and are left out. */
export function authUsersPage(answer: unknown): AuthUsersPage {
  const record = (answer ?? {}) as { users?: unknown; next_page_token?: unknown };
  const users: AuthUser[] = [];
  for (const raw of Array.isArray(record.users) ? record.users : []) {
    const u = (raw ?? {}) as Record<string, unknown>;
    const uid = text(u.uid);
    if (!uid) continue;
    users.push({
      uid,
      email: text(u.email),
      email_verified: u.email_verified === true,
      display_name: text(u.display_name),
      phone_number: text(u.phone_number),
      providers: providersOf(u.providers),
      disabled: u.disabled === true,
      created_at: text(u.created_at),
      last_sign_in: text(u.last_sign_in),
    });
  }
  return { users, next_page_token: text(record.next_page_token) };
}

/**
 * Whether a user matches the search text: e-mail or display name without regard to case, the
 * uid lower-cased (so an upper-case part of a uid still finds it), or the phone number.
 */
export function matchesAuthSearch(user: AuthUser, search: string): boolean {
  const needle = search.toLowerCase();
  if (needle === '') return true;
  return (
    (user.email?.toLowerCase().includes(needle) ?? false) ||
    (user.display_name?.toLowerCase().includes(needle) ?? false) ||
    user.uid.toLowerCase().includes(needle) ||
    (user.phone_number?.includes(needle) ?? false)
  );
}

export function filterAuthUsers(users: AuthUser[], search: string): AuthUser[] {
  return users.filter((user) => matchesAuthSearch(user, search));
}

/** The first 12 characters of a uid and an ellipsis; the whole uid goes in the hover title. */
export function shortUid(uid: string): string {
  return `${uid.slice(0, 12)}…`;
}

/**
 * A sign-up or sign-in time in the reader's local time ("Jan 1, 2026, 00:01"); "—" when there
 * is none, and a value that is not a time is shown as it came.
 */
export function formatAuthDate(value: string | null | undefined, locale?: string): string {
  if (value === null || value === undefined || value === '') return '—';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return date.toLocaleString(locale, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

/** The first reason the create-user form cannot be sent, or null when it can. */
export function newAuthUserError(email: string, password: string): string | null {
  if (!email || !password) return 'Email and password are required';
  if (password.length < 6) return 'Password must be at least 6 characters';
  return null;
}
