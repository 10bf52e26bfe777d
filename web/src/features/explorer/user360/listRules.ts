import { USERS_PER_PAGE } from './data/keys';

/** Pages of the user list: the total over 50, rounded up. */
export function pageCount(total: number, perPage = USERS_PER_PAGE): number {
  return Math.ceil(Math.max(0, total) / perPage);
}

/** "UUID: " + the key's first 8 characters + "...". */
export function shortKey(pk: unknown): string {
  return `UUID: ${String(pk ?? '').slice(0, 8)}...`;
}

/** The local date of the last sign-in, or null when the row has none. */
export function lastSignIn(raw: Record<string, unknown> | null | undefined): string | null {
  const value = raw?.last_sign_in_at;
  if (value === null || value === undefined || value === '') return null;
  const date = new Date(String(value));
  return Number.isNaN(date.getTime()) ? null : date.toLocaleDateString();
}

/** A profile's address inside the project. */
export function profilePath(projectId: string, pk: unknown): string {
  return `/project/${projectId}/user360/${encodeURIComponent(String(pk))}`;
}
