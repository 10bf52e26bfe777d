import { describe, expect, it } from 'vitest';
import { explainPrompt, explanationOf } from './explainPrompt';
import { schemaGraphOf } from './graphTypes';
import { appearanceOf, focusTarget, highlightSet, matchingTables } from './highlightRules';
import { joinQuery, sqlName } from './joinQuery';
import { gridPosition, initialPositions, parseSavedLayout, savedLayoutText } from './layoutRules';
import { rel, shop, table } from './testGraph';

describe('layout', () => {
  it.each([
    [0, { x: 0, y: 0 }],
    [3, { x: 780, y: 0 }],
    [4, { x: 0, y: 180 }],
    [9, { x: 260, y: 360 }],
  ])('puts table %i on the four-wide grid', (index, expected) => {
    expect(gridPosition(index)).toEqual(expected);
  });

  it.each([
    ['missing', null, null],
    ['not JSON', '{positions:', null],
    ['no positions object', '{"positions":[1,2]}', null],
    ['a JSON list', '[]', null],
    [
      'bad entries skipped',
      '{"positions":{"a":{"x":1,"y":2},"b":{"x":"1","y":2},"c":{"x":null,"y":0},"d":5}}',
      { a: { x: 1, y: 2 } },
    ],
  ])('reads a saved layout: %s', (_case, text, expected) => {
    expect(parseSavedLayout(text)).toEqual(expected);
  });

  it('round-trips what it saves and prefers saved positions over the grid', () => {
    const text = savedLayoutText({ users: { x: 5, y: -7.5 } }, new Date('2025-01-02T03:04:05Z'));
    expect(JSON.parse(text).saved_at).toBe('2025-01-02T03:04:05.000Z');
    const saved = parseSavedLayout(text);
    expect(initialPositions(['orders', 'users', 'x'], saved)).toEqual({
      orders: { x: 0, y: 0 },
      users: { x: 5, y: -7.5 },
      x: { x: 520, y: 0 },
    });
  });
});

describe('search, highlight and appearance', () => {
  it.each([
    ['', ['users', 'orders', 'products', 'audit_log', 'categories']],
    ['  USER_ID ', ['orders', 'audit_log']],
    ['prod', ['orders', 'products']],
    ['nothing', []],
  ])('search %j matches tables by name or column', (search, expected) => {
    expect([...matchingTables(shop.tables, search)]).toEqual(expected);
  });

  it('highlights the selection and neighbours in both directions, only with data flow on', () => {
    expect(highlightSet(shop.relationships, 'users', true)).toEqual(new Set(['users', 'orders']));
    expect(highlightSet(shop.relationships, 'orders', true)).toEqual(
      new Set(['orders', 'users', 'products']),
    );
    expect(highlightSet(shop.relationships, 'orders', false)).toBeNull();
    expect(highlightSet(shop.relationships, null, true)).toBeNull();
  });

  const opacity = (search: string, selected: string | null, dataFlow: boolean) => {
    const look = appearanceOf(shop, { search, selected, dataFlow });
    return {
      boxes: Object.fromEntries([...look.boxes].map(([n, b]) => [n, b.opacity])),
      lines: look.lines.map((l) => [l.opacity, l.highlighted]),
    };
  };

  it.each([
    [
      'no search, no selection',
      ['', null, true],
      { users: 1, orders: 1, products: 1, audit_log: 1, categories: 1 },
      [
        [1, false],
        [1, false],
      ],
    ],
    [
      'data flow on with users selected',
      ['', 'users', true],
      { users: 1, orders: 1, products: 0.15, audit_log: 0.15, categories: 0.15 },
      [
        [1, true],
        [0.1, false],
      ],
    ],
    [
      'data flow off with users selected',
      ['', 'users', false],
      { users: 1, orders: 1, products: 1, audit_log: 1, categories: 1 },
      [
        [1, false],
        [1, false],
      ],
    ],
    [
      'search dims non-matching boxes and lines with a dimmed end',
      ['user_id', null, true],
      { users: 0.1, orders: 1, products: 0.1, audit_log: 1, categories: 0.1 },
      [
        [0.1, false],
        [0.1, false],
      ],
    ],
    [
      'search dimming wins over the highlight',
      ['product', 'orders', true],
      { users: 0.1, orders: 1, products: 1, audit_log: 0.1, categories: 0.1 },
      [
        [0.1, true],
        [1, true],
      ],
    ],
  ] as const)('looks: %s', (_case, [search, selected, dataFlow], boxes, lines) => {
    expect(opacity(search, selected, dataFlow)).toEqual({ boxes, lines });
  });

  it('marks only the selected box', () => {
    const look = appearanceOf(shop, { search: '', selected: 'orders', dataFlow: false });
    expect([...look.boxes].filter(([, b]) => b.selected).map(([n]) => n)).toEqual(['orders']);
  });

  it('focuses the first matching table in graph order at its box centre', () => {
    const at = (name: string) => (name === 'orders' ? { x: 260, y: 0 } : undefined);
    expect(focusTarget(shop.tables, ' User_Id', at)).toEqual({
      table: 'orders',
      x: 380,
      y: 40,
      zoom: 1.2,
      duration: 600,
    });
    expect(focusTarget(shop.tables, '   ', at)).toBeNull();
    expect(focusTarget(shop.tables, 'zzz', at)).toBeNull();
  });
});

describe('JOIN query', () => {
  it('writes the plain query for lower-case names', () => {
    expect(joinQuery('orders', 'users', 'user_id → id')).toBe(
      [
        'select *',
        'from public.orders',
        'join public.users',
        '  on public.orders.user_id = public.users.id',
        'limit 100;',
      ].join('\n'),
    );
  });

  it.each([
    ['users', 'users'],
    ['_t2', '_t2'],
    ['Users', '"Users"'],
    ['order items', '"order items"'],
    ['2fa', '"2fa"'],
    ['we"ird', '"we""ird"'],
    ['a.b', '"a.b"'],
  ])('quotes %j as %s', (name, expected) => {
    expect(sqlName(name)).toBe(expected);
  });

  it('quotes mixed-case tables and columns in every place they appear', () => {
    expect(joinQuery('Order Items', 'users', 'UserId → id')).toBe(
      [
        'select *',
        'from public."Order Items"',
        'join public.users',
        '  on public."Order Items"."UserId" = public.users.id',
        'limit 100;',
      ].join('\n'),
    );
  });
});

describe('Explain', () => {
  it('sends the question, a blank line and the indented table JSON', () => {
    const t = {
      ...table('orders', 'id*:int8!', 'note:text'),
      foreign_keys: [{ column: 'user_id' }],
    };
    expect(explainPrompt(t)).toBe(
      'Explain what this table is for, how it relates to other tables, and common queries.\n\n' +
        'Table JSON:\n' +
        JSON.stringify(
          {
            table: 'orders',
            primary_keys: ['id'],
            foreign_keys: [{ column: 'user_id' }],
            columns: [
              { name: 'id', type: 'int8', nullable: false, is_primary_key: true },
              { name: 'note', type: 'text', nullable: true, is_primary_key: false },
            ],
          },
          null,
          2,
        ),
    );
  });

  it.each([
    [{ interaction: { response: 'It stores orders.' } }, 'It stores orders.'],
    [{ interaction: { response: '' } }, 'No explanation returned.'],
    [{ interaction: {} }, 'No explanation returned.'],
    [{ error: 'x' }, 'No explanation returned.'],
    [null, 'No explanation returned.'],
  ])('reads the explanation from %j', (answer, expected) => {
    expect(explanationOf(answer)).toBe(expected);
  });
});

describe('graph answer', () => {
  it('keeps well-formed tables and relationships and drops the rest', () => {
    const graph = schemaGraphOf({
      tables: [
        {
          name: 'a',
          columns: [{ name: 'id', type: 'int4', nullable: false, is_primary_key: true }],
        },
        { columns: [] },
        'b',
      ],
      relationships: [rel('a.x', 'a.id'), { from: { table: 'a' } }],
      note: 'limited',
    });
    expect(graph.tables.map((t) => [t.name, t.primary_keys])).toEqual([['a', ['id']]]);
    expect(graph.relationships).toHaveLength(1);
    expect(graph.note).toBe('limited');
    expect(schemaGraphOf({ error: 'nope' })).toEqual({ tables: [], relationships: [] });
  });
});
