import { describe, expect, it } from 'vitest';
import type { SchemaGraph } from './graphTypes';
import { schemaDiff } from './schemaDiff';
import { rel, shop, table } from './testGraph';

const graph = (
  tables: SchemaGraph['tables'],
  relationships: SchemaGraph['relationships'] = [],
) => ({
  tables,
  relationships,
});

describe('schema diff', () => {
  it('is empty for the same graph', () => {
    expect(schemaDiff(shop, shop)).toEqual({
      missingInCompare: [],
      missingInCurrent: [],
      changedTables: [],
      relationshipsMissingInCompare: [],
      relationshipsMissingInCurrent: [],
    });
  });

  it.each([
    [
      'nullability alone changes the signature',
      graph([table('users', 'email:text!')]),
      graph([table('users', 'email:text')]),
      [
        {
          table: 'users',
          added: [],
          removed: [],
          changed: [{ column: 'email', left: 'text not null', right: 'text' }],
        },
      ],
    ],
    [
      'type change, added and removed columns',
      graph([table('t', 'a:int4', 'gone:text', 'same:text!')]),
      graph([table('t', 'a:int8', 'new:text', 'same:text!')]),
      [
        {
          table: 't',
          added: ['new'],
          removed: ['gone'],
          changed: [{ column: 'a', left: 'int4', right: 'int8' }],
        },
      ],
    ],
    [
      'tables on one side only are not column changes',
      graph([table('only_here', 'a:int4')]),
      graph([table('only_there', 'b:int4')]),
      [],
    ],
  ])('changed tables: %s', (_case, current, compare, expected) => {
    expect(schemaDiff(current, compare).changedTables).toEqual(expected);
  });

  it('lists missing tables and relationships on each side by their keys', () => {
    const current = graph(
      [table('users'), table('orders'), table('legacy')],
      [rel('orders.user_id', 'users.id'), rel('legacy.user_id', 'users.id')],
    );
    const compare = graph(
      [table('users'), table('orders'), table('invoices')],
      [rel('orders.user_id', 'users.id'), rel('orders.buyer_id', 'users.id')],
    );
    const diff = schemaDiff(current, compare);
    expect(diff.missingInCompare).toEqual(['legacy']);
    expect(diff.missingInCurrent).toEqual(['invoices']);
    expect(diff.relationshipsMissingInCompare).toEqual(['legacy.user_id->users.id']);
    expect(diff.relationshipsMissingInCurrent).toEqual(['orders.buyer_id->users.id']);
  });

  it('compares against an empty project', () => {
    const diff = schemaDiff(shop, graph([]));
    expect(diff.missingInCompare).toEqual(shop.tables.map((t) => t.name));
    expect(diff.relationshipsMissingInCompare).toHaveLength(2);
    expect(schemaDiff(graph([]), shop).missingInCurrent).toHaveLength(5);
  });
});
