import { relationshipKey, type SchemaColumn, type SchemaGraph } from './graphTypes';

export interface ColumnChange {
  column: string;
  left: string;
  right: string;
}

export interface ChangedTable {
  table: string;
  added: string[];
  removed: string[];
  changed: ColumnChange[];
}

export interface SchemaDiff {
  missingInCompare: string[];
  missingInCurrent: string[];
  changedTables: ChangedTable[];
  relationshipsMissingInCompare: string[];
  relationshipsMissingInCurrent: string[];
}

/** A column's comparable form: its type, plus " not null" when it is not nullable. */
export function columnSignature(column: SchemaColumn): string {
  return column.nullable ? column.type : `${column.type} not null`;
}

function absentFrom<T>(items: readonly T[], others: ReadonlySet<T>): T[] {
  return items.filter((item) => !others.has(item));
}

/** What differs between this project's graph (current) and another project's (compare). */
export function schemaDiff(current: SchemaGraph, compare: SchemaGraph): SchemaDiff {
  const currentNames = current.tables.map((t) => t.name);
  const compareNames = compare.tables.map((t) => t.name);
  const compareByName = new Map(compare.tables.map((t) => [t.name, t]));

  const changedTables: ChangedTable[] = [];
  for (const table of current.tables) {
    const other = compareByName.get(table.name);
    if (!other) continue;
    const mine = new Map(table.columns.map((c) => [c.name, c]));
    const theirs = new Map(other.columns.map((c) => [c.name, c]));
    const added = other.columns.filter((c) => !mine.has(c.name)).map((c) => c.name);
    const removed = table.columns.filter((c) => !theirs.has(c.name)).map((c) => c.name);
    const changed: ColumnChange[] = [];
    for (const column of table.columns) {
      const counterpart = theirs.get(column.name);
      if (!counterpart) continue;
      const left = columnSignature(column);
      const right = columnSignature(counterpart);
      if (left !== right) changed.push({ column: column.name, left, right });
    }
    if (added.length || removed.length || changed.length) {
      changedTables.push({ table: table.name, added, removed, changed });
    }
  }

  const currentKeys = current.relationships.map(relationshipKey);
  const compareKeys = compare.relationships.map(relationshipKey);
  return {
    missingInCompare: absentFrom(currentNames, new Set(compareNames)),
    missingInCurrent: absentFrom(compareNames, new Set(currentNames)),
    changedTables,
    relationshipsMissingInCompare: absentFrom(currentKeys, new Set(compareKeys)),
    relationshipsMissingInCurrent: absentFrom(compareKeys, new Set(currentKeys)),
  };
}
