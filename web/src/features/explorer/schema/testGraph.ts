import type { SchemaColumn, SchemaGraph, SchemaTable } from './graphTypes';

/** A column for tests: `name:type`, nullable unless marked `!`, primary key when marked `*`. */
function column(spec: string): SchemaColumn {
  const [rawName, rawType = 'text'] = spec.split(':');
  const is_primary_key = rawName.endsWith('*');
  const name = rawName.replace(/[*]$/, '');
  const nullable = !rawType.endsWith('!');
  return { name, type: rawType.replace(/!$/, ''), nullable, is_primary_key };
}

export function table(name: string, ...columns: string[]): SchemaTable {
  const cols = columns.map(column);
  return {
    name,
    columns: cols,
    primary_keys: cols.filter((c) => c.is_primary_key).map((c) => c.name),
    foreign_keys: [],
  };
}

export function rel(from: string, to: string) {
  const [ft, fc] = from.split('.');
  const [tt, tc] = to.split('.');
  return { from: { table: ft, column: fc }, to: { table: tt, column: tc } };
}

/** A small shop: orders point to users and products; audit_log stands alone. */
export const shop: SchemaGraph = {
  tables: [
    table('users', 'id*:uuid!', 'email:text!'),
    table('orders', 'id*:int8!', 'user_id:uuid!', 'product_id:int8'),
    table('products', 'id*:int8!', 'title:text'),
    table('audit_log', 'id*:int8!', 'actor_user_id:uuid'),
    table('categories', 'id*:int8!'),
  ],
  relationships: [rel('orders.user_id', 'users.id'), rel('orders.product_id', 'products.id')],
};
