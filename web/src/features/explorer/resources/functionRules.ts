import { isObject } from '@/backend/proxies/shared';

// The platform's rule for function names: a letter first, then letters, digits, "-" or "_".
const SLUG = /^[A-Za-z][A-Za-z0-9_-]{0,62}$/;

/** Why a function slug cannot be used, or null when it can. */
export function slugError(slug: string): string | null {
  const value = slug.trim();
  if (value === '') return 'Function slug is required';
  if (!SLUG.test(value)) {
    return 'Function slug must start with a letter and hold only letters, digits, "-" and "_" (at most 63 characters)';
  }
  return null;
}

/** Why a new function cannot be deployed, or null when it can. */
export function createFunctionError(slug: string, code: string): string | null {
  return slugError(slug) ?? (code.trim() === '' ? 'Function code is empty' : null);
}

/** Why an update cannot be deployed, or null when it can. */
export function updateFunctionError(selected: string, code: string): string | null {
  if (selected.trim() === '') return 'Select an existing edge function';
  if (code.trim() === '') return 'Function code is empty';
  return null;
}

/** The success text of a created function: the answer's slug, else the typed one. */
export function createdFunctionText(answer: unknown, typedSlug: string): string {
  const created = isObject(answer) && isObject(answer.function) ? answer.function.slug : null;
  const slug = typeof created === 'string' && created !== '' ? created : typedSlug.trim();
  return slug === ''
    ? 'Edge function created successfully'
    : `Edge function created successfully: ${slug}`;
}

/** A listed function as the picker shows it. */
export interface ListedFunction {
  slug: string;
  name: string;
  /** As deployed; an update keeps it (unknown → on, the safe side). */
  verifyJwt: boolean;
}

/** The `functions` of a list answer, skipping entries without a slug. */
export function listedFunctions(answer: unknown): ListedFunction[] {
  const entries = isObject(answer) && Array.isArray(answer.functions) ? answer.functions : [];
  return entries.flatMap((entry: unknown) => {
    if (!isObject(entry) || typeof entry.slug !== 'string' || entry.slug === '') return [];
    const name = typeof entry.name === 'string' && entry.name !== '' ? entry.name : entry.slug;
    return [{ slug: entry.slug, name, verifyJwt: entry.verify_jwt !== false }];
  });
}
