import type { Row } from '../data/types';
import { MANAGED_MARKER, hasDefault, isZonedTimestamp, type ColumnModel } from './columnModel';

export const EXAMPLE_EMAIL = 'user@example.com';
export const EXAMPLE_URL = 'https://example.com';

export interface UserOption {
  id: string;
  email?: string | null;
  display_name?: string | null;
  username?: string | null;
}

export function isEmptyValue(value: unknown): boolean {
  return value === null || value === undefined || value === '';
}

function nowIso(): string {
  return new Date().toISOString();
}

/** A random version-4 UUID; built by hand where the platform has no generator. */
export function newIdentifier(
  random: {
    randomUUID?: () => string;
    getRandomValues?: (a: Uint8Array<ArrayBuffer>) => unknown;
  } | null = (globalThis.crypto as Crypto | undefined) ?? null,
): string {
  if (random?.randomUUID) return random.randomUUID();
  const bytes = new Uint8Array(16);
  if (random?.getRandomValues) random.getRandomValues(bytes);
  else for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** The example value of a column, used as its placeholder and default. */
export function placeholderValue(name: string, type: string): unknown {
  const n = name.toLowerCase();
  const t = type.toLowerCase();
  if (n.includes('email')) return EXAMPLE_EMAIL;
  if (n.includes('username')) return 'username';
  if (n.includes('name')) return 'Sample Name';
  if (n.includes('url') || n.includes('link')) return EXAMPLE_URL;
  if (n.includes('phone')) return '+1-555-0000';
  if (n.includes('zip') || n.includes('postal')) return '12345';
  if (['price', 'amount', 'quantity', 'count', 'percentage'].some((w) => n.includes(w))) return 0;
  if (t.includes('bool') || t === 'bit') return false;
  if (['int', 'decimal', 'float', 'double'].some((w) => t.includes(w))) return 0;
  if (t.includes('date') || t.includes('time')) return nowIso();
  if (t.includes('json')) return {};
  if (t.includes('[]') || t.includes('array')) return [];
  return '';
}

function isIdLike(model: ColumnModel): boolean {
  return ['id', 'uuid', '_id'].includes(model.name.toLowerCase());
}

/** Starting values of the form. */
export function initialValues(models: ColumnModel[], users?: UserOption[] | null): Row {
  const values: Row = {};
  for (const model of models) {
    const lower = model.name.toLowerCase();
    const type = model.type.toLowerCase();
    if (model.managed) {
      if (model.autoTimestamp) values[model.name] = nowIso();
      else if (isIdLike(model) && (type.includes('uuid') || lower === 'uuid' || lower === '_id'))
        values[model.name] = newIdentifier();
      else values[model.name] = MANAGED_MARKER;
      continue;
    }
    if (isIdLike(model)) {
      values[model.name] =
        model.expectedType === 'number'
          ? 10_000_000 + Math.floor(Math.random() * 90_000_000)
          : newIdentifier();
      continue;
    }
    if (lower.includes('user_id') && users && users.length > 0) {
      values[model.name] = users[0].id;
      continue;
    }
    const placeholder = placeholderValue(model.name, model.type);
    const isKey = model.extra.toLowerCase().includes('primary key') || lower === 'id';
    values[model.name] =
      isEmptyValue(placeholder) && model.required && type.includes('uuid') && isKey
        ? newIdentifier()
        : placeholder;
  }
  return values;
}

function kindOf(value: unknown): string {
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

function parsesAsJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

export function fitsType(value: unknown, model: ColumnModel): boolean {
  switch (model.expectedType) {
    case 'number':
      return (
        (typeof value === 'number' && Number.isFinite(value)) ||
        (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value)))
      );
    case 'boolean':
      return typeof value === 'boolean' || value === 'true' || value === 'false';
    case 'date':
      return typeof value === 'string' && !Number.isNaN(Date.parse(value));
    case 'json':
      return (
        (typeof value === 'object' && value !== null) ||
        (typeof value === 'string' && parsesAsJson(value))
      );
    case 'array':
      return Array.isArray(value);
    default:
      return typeof value === 'string' || typeof value === 'number';
  }
}

export interface Validation {
  valid: boolean;
  missing: string[];
  invalid: string[];
  errors: string[];
}

/**
 * Required columns must hold a fitting value; a value typed into an optional column must fit
 * too, or it would be lost on the way to the database.
 */
export function validateValues(models: ColumnModel[], values: Row): Validation {
  const missing: string[] = [];
  const invalid: string[] = [];
  const errors: string[] = [];
  for (const model of models) {
    const value = values[model.name];
    if (isEmptyValue(value)) {
      if (model.required) missing.push(model.name);
      continue;
    }
    if (!model.required && (model.managed || value === MANAGED_MARKER)) continue;
    if (!fitsType(value, model)) {
      invalid.push(model.name);
      errors.push(`${model.name} should be of type ${model.expectedType}, got ${kindOf(value)}`);
    }
  }
  return { valid: missing.length === 0 && errors.length === 0, missing, invalid, errors };
}

const ZONED_INSTANT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})$/i;

/**
 * An instant (as the form proposes for "now") written for a column without a time zone: its
 * UTC wall time in the form every SQL database reads ("2026-03-01 10:00:00"). Some refuse the
 * ISO form with its zone designator outright.
 */
export function wallTime(value: string, type: string): string {
  if (!ZONED_INSTANT.test(value)) return value;
  const iso = new Date(value).toISOString();
  const t = type.toLowerCase();
  if (t.includes('date') && !t.includes('time')) return iso.slice(0, 10);
  if (t.includes('time') && !t.includes('stamp') && !t.includes('date')) return iso.slice(11, 19);
  return `${iso.slice(0, 10)} ${iso.slice(11, 19)}`;
}

function convert(value: unknown, model: ColumnModel): unknown {
  switch (model.expectedType) {
    case 'number':
      return typeof value === 'number' ? value : Number(value);
    case 'boolean':
      return value === true || value === 'true' || value === 1 || value === '1';
    case 'date':
      // Only zoned timestamps take an instant; other date and time columns keep what was
      // typed, and an instant becomes its UTC wall time.
      if (typeof value !== 'string') return value;
      return isZonedTimestamp(model) ? new Date(value).toISOString() : wallTime(value, model.type);
    case 'json':
      return typeof value === 'string' ? JSON.parse(value) : value;
    case 'array':
      return Array.isArray(value) ? value : [value];
    default:
      return typeof value === 'string' ? value : String(value);
  }
}

/** The row to insert: only columns, database-managed values left to the database. */
export function convertValues(models: ColumnModel[], values: Row): Row {
  const row: Row = {};
  for (const model of models) {
    if (!(model.name in values)) continue;
    const value = values[model.name];
    const marker = value === MANAGED_MARKER;
    if (model.managed && marker) {
      if (model.autoTimestamp && !model.autoGenerated)
        row[model.name] = isZonedTimestamp(model) ? nowIso() : wallTime(nowIso(), model.type);
      continue;
    }
    if (model.autoGenerated && (isEmptyValue(value) || marker)) continue;
    if (model.autoTimestamp && (isEmptyValue(value) || marker)) {
      row[model.name] = isZonedTimestamp(model) ? nowIso() : wallTime(nowIso(), model.type);
      continue;
    }
    if (isEmptyValue(value)) {
      // A blank optional field leaves the column's own default in force.
      if (!model.required && hasDefault(model)) continue;
      row[model.name] = null;
      continue;
    }
    try {
      row[model.name] = convert(value, model);
    } catch {
      row[model.name] = value;
    }
  }
  return row;
}
