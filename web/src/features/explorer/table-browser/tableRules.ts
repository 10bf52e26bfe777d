import type { Row } from '../data/types';

export const PAGE_SIZE = 25;

export interface ColumnDescription {
  column_name: string;
  data_type: string;
  extra: string;
  /** Set where the source reports it; the schema cache says "primary key" in `extra` instead. */
  primary_key?: boolean;
}

const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(text: string): boolean {
  return UUID_PATTERN.test(text);
}

/** Columns searched when no single column is chosen. */
export function searchColumnsFor(search: string, columns: ColumnDescription[]): string[] {
  const wanted = isUuid(search)
    ? ['uuid', 'text', 'char', 'string']
    : ['text', 'char', 'string', 'json'];
  const fitting = columns.filter((c) => {
    const type = (c.data_type ?? '').toLowerCase();
    return wanted.some((w) => type.includes(w));
  });
  return (fitting.length ? fitting : columns).map((c) => c.column_name);
}

export function isPrimaryKeyColumn(column: ColumnDescription): boolean {
  return column.primary_key === true || /\bprimary key\b/i.test(column.extra ?? '');
}

/**
 * The column that names one row of a table, from its column descriptions: its primary key when
 * that is one column the row holds, else `fallback` (row) — or null when the descriptions show
 * no primary key at all, since such a table's rows cannot be told apart one by one. Without
 * descriptions the fallback decides.
 */
export function rowKeyFor(
  row: Row,
  columns: readonly ColumnDescription[] | null | undefined,
  fallback: (row: Row) => string,
): string | null {
  if (columns && columns.length) {
    const keys = columns.filter(isPrimaryKeyColumn).map((c) => c.column_name);
    if (keys.length === 0) return null;
    if (keys.length === 1 && keys[0] in row) return keys[0];
  }
  return fallback(row);
}

/** The Table view's key rule without descriptions: `id`, else `_id`, else the first column. */
function tableViewKey(row: Row): string {
  if ('id' in row) return 'id';
  if ('_id' in row) return '_id';
  return Object.keys(row)[0] ?? 'id';
}

/**
 * Key column of the archiving delete: the primary key when the descriptions name one, else `id`,
 * `_id`, the first column; null for a table without a primary key (no delete is offered).
 */
export function deleteKeyColumn(
  row: Row,
  columns?: readonly ColumnDescription[] | null,
): string | null {
  return rowKeyFor(row, columns, tableViewKey);
}

/** Whether single rows can be deleted: unknown descriptions give the benefit of the doubt. */
export function canDeleteRows(columns: readonly ColumnDescription[] | null | undefined): boolean {
  return !columns || columns.length === 0 || columns.some(isPrimaryKeyColumn);
}

/** A key value as text, the form the archiving delete sends. */
export function keyValueText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export interface SortOption {
  label: string;
  column: string | null;
  direction: 'asc' | 'desc';
}

const SORTS: SortOption[] = [
  { label: 'Latest (created_at DESC)', column: 'created_at', direction: 'desc' },
  { label: 'Oldest (created_at ASC)', column: 'created_at', direction: 'asc' },
  { label: 'Recently Updated (DESC)', column: 'updated_at', direction: 'desc' },
  { label: 'Least Recently Updated (ASC)', column: 'updated_at', direction: 'asc' },
  { label: 'ID (Highest First)', column: 'id', direction: 'desc' },
  { label: 'ID (Lowest First)', column: 'id', direction: 'asc' },
];

export const DEFAULT_SORT: SortOption = { label: 'Default', column: null, direction: 'desc' };

/** "Default" plus the entries whose column is one of the row columns. */
export function sortOptions(rowColumns: string[]): SortOption[] {
  return [DEFAULT_SORT, ...SORTS.filter((s) => s.column && rowColumns.includes(s.column))];
}

const CHIP_WORDS = [
  'name',
  'email',
  'username',
  'title',
  'subject',
  'category',
  'status',
  'id',
  'uuid',
  'phone',
  'address',
  'city',
  'country',
  'role',
  'type',
];

export type ChipIcon = 'mail' | 'person' | 'key' | 'filter';

/** Row columns offered as search-column chips, with their icon. */
export function columnChips(rowColumns: string[]): { column: string; icon: ChipIcon }[] {
  return rowColumns
    .filter((c) => CHIP_WORDS.some((w) => c.toLowerCase().includes(w)))
    .map((column) => {
      const lower = column.toLowerCase();
      let icon: ChipIcon = 'filter';
      if (lower.includes('email')) icon = 'mail';
      else if (['user', 'name', 'display'].some((w) => lower.includes(w))) icon = 'person';
      else if (lower.includes('id') || lower === 'uuid') icon = 'key';
      return { column, icon };
    });
}

/** The quick-search chips: label and the first matching column. */
export function quickSearchChips(rowColumns: string[]): { label: string; column: string }[] {
  const chips: { label: string; field: string }[] = [
    { label: 'Search by email', field: 'email' },
    { label: 'Search by name', field: 'name' },
    { label: 'Search by ID', field: 'id' },
  ];
  return chips.flatMap(({ label, field }) => {
    const column = rowColumns.find((c) => c.toLowerCase().includes(field));
    return column ? [{ label, column }] : [];
  });
}

export interface PageInfo {
  /** Pages to show in "Page p of n"; with an estimate, grows as the user pages on. */
  pageCount: number;
  hasNext: boolean;
  hasPrevious: boolean;
  /** The count as shown: digits, with "≈ " in front of an estimate. */
  countText: string;
}

/**
 * Paging from a page answer. An estimated count may be off either way, so paging goes on
 * while pages come back full and stops at the first short one.
 */
export function pageInfo(
  page: number,
  count: number,
  rowsOnPage: number,
  estimate: boolean,
  pageSize = PAGE_SIZE,
): PageInfo {
  const counted = Math.ceil(count / pageSize);
  if (!estimate) {
    return {
      pageCount: counted,
      hasNext: page + 1 < counted,
      hasPrevious: page > 0,
      countText: String(count),
    };
  }
  const full = rowsOnPage >= pageSize;
  const pageCount = full ? Math.max(counted, page + 2) : page + 1;
  return {
    pageCount,
    hasNext: full,
    hasPrevious: page > 0,
    countText: `≈ ${count.toLocaleString('en-US')}`,
  };
}

/** Whether a failed page read is tried again: never for rate limits, else up to twice. */
export function shouldRetryRead(failures: number, error: unknown): boolean {
  if (isRateLimited(error)) return false;
  return failures < 2;
}

export function isRateLimited(error: unknown): boolean {
  const e = error as { message?: unknown; statusCode?: unknown } | null;
  if (!e) return false;
  return (
    (typeof e.message === 'string' && e.message.includes('Rate limit')) || e.statusCode === 429
  );
}

/** Shapes `mysql-proxy` `get_table_info` columns. */
export function columnsFromMysql(
  columns: {
    name: string;
    type: string;
    nullable?: boolean;
    defaultValue?: unknown;
    extra?: unknown;
    isPrimaryKey?: boolean;
  }[],
): ColumnDescription[] {
  return columns.map((c) => ({
    column_name: c.name,
    data_type: c.type,
    extra: [c.nullable ? 'null' : 'not null', c.defaultValue, c.extra]
      .filter((part) => part !== null && part !== undefined && String(part) !== '')
      .join(' ')
      .trim(),
    ...(typeof c.isPrimaryKey === 'boolean' ? { primary_key: c.isPrimaryKey } : {}),
  }));
}

/** Shapes `project-proxy` `schema-columns` columns. */
export function columnsFromSchema(
  columns: {
    column_name: string;
    data_type?: string | null;
    udt_name?: string | null;
    is_nullable?: string | null;
    column_default?: string | null;
    is_primary_key?: boolean;
  }[],
): ColumnDescription[] {
  return columns.map((c) => ({
    ...(typeof c.is_primary_key === 'boolean' ? { primary_key: c.is_primary_key } : {}),
    column_name: c.column_name,
    data_type: c.udt_name || c.data_type || 'unknown',
    extra: [
      String(c.is_nullable ?? '').toUpperCase() === 'YES' ? 'null' : 'not null',
      c.column_default ?? '',
    ]
      .join(' ')
      .trim(),
  }));
}

/**
 * The table a `table/:tableName` address names. The router has decoded the parameter once; a name
 * that still holds escapes is decoded again, and one whose "%" is not an escape stays as it is
 * instead of failing the page.
 */
export function routeTableName(param: string): string {
  try {
    return decodeURIComponent(param);
  } catch {
    return param;
  }
}

/**
 * Whether the insert dialog may offer the project's auth users for a `user_id` column: only a
 * Supabase or Custom Postgres project can have them, and only with a stored Supabase URL (checked
 * apart, see `hasStoredSupabaseUrl`).
 */
export function offersUserList(provider: string | null | undefined, hasUserColumn: boolean) {
  return hasUserColumn && (provider === 'supabase' || provider === 'custom_postgres');
}

export function hasStoredSupabaseUrl(url: string | null | undefined): boolean {
  return typeof url === 'string' && url.trim() !== '';
}
