import { callService } from '@/backend/callService';

/** Cache times of the proxy reads. */
export const SECOND = 1000;
export const MINUTE = 60 * SECOND;
export const LIST_STALE_MS = 5 * MINUTE;
export const DETAIL_STALE_MS = 10 * MINUTE;
export const DETAIL_KEEP_MS = 30 * MINUTE;
export const PAGE_STALE_MS = 30 * SECOND;

export type Json = Record<string, unknown>;

export function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The `error` text of an answer, when it carries one. */
export function errorText(answer: unknown): string | null {
  if (!isObject(answer)) return null;
  const error = answer.error;
  if (typeof error === 'string' && error.trim() !== '') return error;
  return null;
}

/** Turns an answer that carries an `error` text into a failure. */
export function failOnErrorText<T>(answer: T): T {
  const message = errorText(answer);
  if (message !== null) throw new Error(message);
  return answer;
}

function isEmpty(value: unknown): boolean {
  return (
    value === undefined ||
    value === null ||
    value === '' ||
    (Array.isArray(value) && value.length === 0)
  );
}

/** The body without its empty optional fields (an empty search sends no `search` at all). */
export function withoutEmpty<T extends Json>(body: T, keep: readonly string[] = []): Partial<T> {
  const out: Json = {};
  for (const [key, value] of Object.entries(body)) {
    if (keep.includes(key) || !isEmpty(value)) out[key] = value;
  }
  return out as Partial<T>;
}

/** A `project-proxy` request: `project_id`, `action`, top-level parameters and/or `payload`. */
export interface ProjectProxyBody {
  project_id: string;
  action: string;
  table?: string;
  offset?: number;
  limit?: number;
  search?: string;
  search_column?: string;
  search_columns?: string[];
  order_by?: string;
  order_dir?: 'asc' | 'desc';
  payload?: Json;
  [field: string]: unknown;
}

/**
 * Service call `project-proxy`. The answer is returned as it came; each caller decides
 * whether an `error` text in it is a failure. Empty optional fields are left out.
 */
export function callProjectProxy<T = Json>(
  body: ProjectProxyBody,
  signal?: AbortSignal,
): Promise<T> {
  return callService<T>('project-proxy', withoutEmpty(body, ['project_id', 'action', 'payload']), {
    signal,
  });
}

/** Service call `firebase-proxy`; an `error` text in the answer fails the call. */
export async function callFirebaseProxy<T = Json>(body: Json, signal?: AbortSignal): Promise<T> {
  const answer = await callService<T>('firebase-proxy', body, { signal });
  return failOnErrorText(answer);
}

/** Service call `fetch-neon-schema`; an `error` text in the answer fails the call. */
export async function callNeonSchemaService<T = Json>(
  body: Json,
  signal?: AbortSignal,
): Promise<T> {
  const answer = await callService<T>('fetch-neon-schema', body, { signal });
  return failOnErrorText(answer);
}

/** The answer of a connection test before a project exists. */
export interface ConnectionTestAnswer {
  valid?: boolean;
  error?: string;
}

/** The databases a server lists for credentials before a project exists. */
export interface DatabaseListAnswer {
  databases?: string[];
  error?: string;
}

export function missingProjectId(): Error {
  return new Error('Missing projectId');
}

/** A table or collection entry as a name: text as is, an object by its `name`. */
export function entryName(entry: unknown): string | null {
  if (typeof entry === 'string') return entry;
  if (isObject(entry) && typeof entry.name === 'string') return entry.name;
  return null;
}

export function asArray(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export function asNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}
