import type { Row } from '../data/types';

/** The first key named `status` or `state` (any case). */
export function statusColumn(row: Row): string | null {
  return Object.keys(row).find((k) => ['status', 'state'].includes(k.toLowerCase())) ?? null;
}

const FILE_LIKE = /file|image|avatar|document|path|url/i;

export function fileLikeColumns(row: Row): string[] {
  return Object.keys(row).filter((k) => FILE_LIKE.test(k));
}

export function rowTitle(row: Row, rowIndex: number): string {
  for (const key of ['name', 'title', 'email', 'id']) {
    const value = row[key];
    if (value !== null && value !== undefined && value !== '') return String(value);
  }
  return `Row ${rowIndex + 1}`;
}

/** The row page's key: `id` when present, else the first key. */
export function rowKeyColumn(row: Row): string {
  return 'id' in row ? 'id' : (Object.keys(row)[0] ?? 'id');
}

export interface TypedColumn {
  column_name: string;
  data_type?: string | null;
  udt_name?: string | null;
}

export function binaryColumns(columns: TypedColumn[]): string[] {
  return columns
    .filter((c) => c.data_type === 'bytea' || c.udt_name === 'bytea')
    .map((c) => c.column_name);
}

export function uploadTargets(row: Row, columns: TypedColumn[]): string[] {
  return [...new Set([...fileLikeColumns(row), ...binaryColumns(columns)])];
}

const WEB_ADDRESS = /^https?:\/\/.+/i;
const STORAGE_PATH = /^[A-Za-z0-9_-]+\/[A-Za-z0-9_./-]*\.\w+$/;

export type FileReference =
  { kind: 'web'; url: string } | { kind: 'storage'; bucket: string; path: string };

/** A web address or a storage path ("bucket/some/file.ext"); anything else is not a file. */
export function fileReference(value: unknown): FileReference | null {
  if (typeof value !== 'string') return null;
  if (WEB_ADDRESS.test(value)) return { kind: 'web', url: value };
  if (!value.toLowerCase().startsWith('http') && STORAGE_PATH.test(value)) {
    const slash = value.indexOf('/');
    return { kind: 'storage', bucket: value.slice(0, slash), path: value.slice(slash + 1) };
  }
  return null;
}

export const DOCUMENT_EXTENSIONS = ['.pdf', '.txt', '.csv', '.json', '.xml', '.html'];

/** The text from the last "." (query removed), lower-cased; empty when there is none. */
export function extensionOf(address: string): string {
  const path = address.split('?')[0];
  const dot = path.lastIndexOf('.');
  return dot < 0 ? '' : path.slice(dot).toLowerCase();
}

export function uploadPath(table: string, fileName: string, now = Date.now()): string {
  return `${table}/${now}-${fileName}`;
}

export const NULL_ENTRY = '__NULL__';

/**
 * The value to save for one form field, by the type of the stored value: numbers stay numbers
 * (a non-number keeps the stored one), objects are parsed, `__NULL__` clears the field.
 */
export function editedValue(stored: unknown, entered: unknown): unknown {
  if (entered === NULL_ENTRY) return null;
  // An untouched empty field over a null stays null rather than becoming empty text.
  if (stored === null && entered === '') return null;
  if (typeof stored === 'number') {
    if (typeof entered === 'number') return entered;
    const text = String(entered ?? '').trim();
    const number = Number(text);
    return text !== '' && Number.isFinite(number) ? number : stored;
  }
  if (typeof stored === 'boolean') return Boolean(entered);
  if (stored !== null && typeof stored === 'object') {
    if (typeof entered !== 'string') return entered;
    try {
      return JSON.parse(entered);
    } catch {
      return entered;
    }
  }
  return entered;
}

/** The JSON editor's text as row values; nothing when it does not parse to an object. */
export function parseJsonEdit(text: string): Row | null {
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Row) : null;
  } catch {
    return null;
  }
}
