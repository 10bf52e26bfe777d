import { isObject } from '@/backend/proxies';

export interface SchemaColumn {
  name: string;
  type: string;
  nullable: boolean;
  is_primary_key: boolean;
}

export interface SchemaTable {
  name: string;
  columns: SchemaColumn[];
  primary_keys: string[];
  /** Passed on to the Explain prompt as the backend sent them. */
  foreign_keys: unknown[];
}

export interface ColumnRef {
  table: string;
  column: string;
}

export interface Relationship {
  from: ColumnRef;
  to: ColumnRef;
}

export interface SchemaGraph {
  tables: SchemaTable[];
  relationships: Relationship[];
  note?: string;
}

export const EMPTY_GRAPH: SchemaGraph = { tables: [], relationships: [] };

function text(value: unknown): string {
  return typeof value === 'string' ? value : value == null ? '' : String(value);
}

function columnOf(value: unknown): SchemaColumn | null {
  if (!isObject(value) || typeof value.name !== 'string') return null;
  return {
    name: value.name,
    type: text(value.type),
    nullable: value.nullable !== false,
    is_primary_key: value.is_primary_key === true,
  };
}

function tableOf(value: unknown): SchemaTable | null {
  if (!isObject(value) || typeof value.name !== 'string') return null;
  const columns = Array.isArray(value.columns)
    ? value.columns.map(columnOf).filter((c): c is SchemaColumn => c !== null)
    : [];
  const primaryKeys = Array.isArray(value.primary_keys)
    ? value.primary_keys.filter((k): k is string => typeof k === 'string')
    : columns.filter((c) => c.is_primary_key).map((c) => c.name);
  return {
    name: value.name,
    columns,
    primary_keys: primaryKeys,
    foreign_keys: Array.isArray(value.foreign_keys) ? value.foreign_keys : [],
  };
}

function refOf(value: unknown): ColumnRef | null {
  if (!isObject(value) || typeof value.table !== 'string') return null;
  return { table: value.table, column: text(value.column) };
}

function relationshipOf(value: unknown): Relationship | null {
  if (!isObject(value)) return null;
  const from = refOf(value.from);
  const to = refOf(value.to);
  return from && to ? { from, to } : null;
}

/** The graph answer in a shape the page can trust; malformed entries are dropped. */
export function schemaGraphOf(answer: unknown): SchemaGraph {
  if (!isObject(answer)) return EMPTY_GRAPH;
  const tables = Array.isArray(answer.tables)
    ? answer.tables.map(tableOf).filter((t): t is SchemaTable => t !== null)
    : [];
  const relationships = Array.isArray(answer.relationships)
    ? answer.relationships.map(relationshipOf).filter((r): r is Relationship => r !== null)
    : [];
  const note =
    typeof answer.note === 'string' && answer.note.trim() !== '' ? answer.note : undefined;
  return note === undefined ? { tables, relationships } : { tables, relationships, note };
}

/** The key a relationship is compared and drawn by: `<from table>.<from column>-><to table>.<to column>`. */
export function relationshipKey(r: Relationship): string {
  return `${r.from.table}.${r.from.column}->${r.to.table}.${r.to.column}`;
}
