import { entryName } from '@/backend/proxies';

/**
 * The names of a table or collection list. Cached lists may hold objects, so every entry is
 * read through `entryName`; an entry without a name is left out rather than shown as
 * "[object Object]" or sent as a collection name.
 */
export function listedNames(entries: readonly unknown[] | undefined): string[] {
  const names: string[] = [];
  for (const entry of entries ?? []) {
    const name = entryName(entry);
    if (name !== null && name !== '' && !names.includes(name)) names.push(name);
  }
  return names;
}
