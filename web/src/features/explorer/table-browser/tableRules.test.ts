import {
  columnsFromMysql,
  columnsFromSchema,
  deleteKeyColumn,
  keyValueText,
  pageInfo,
  routeTableName,
  searchColumnsFor,
  shouldRetryRead,
  sortOptions,
} from './tableRules';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';

describe('paging', () => {
  it.each([
    // page, count, rows on page, estimate → pages, next, previous, count text
    [0, 0, 0, false, 0, false, false, '0'],
    [0, 25, 25, false, 1, false, false, '25'],
    [0, 26, 25, false, 2, true, false, '26'],
    [1, 26, 1, false, 2, false, true, '26'],
    // An estimate may be low or high: paging goes on while pages come back full.
    [0, 1_000_000, 25, true, 40_000, true, false, '≈ 1,000,000'],
    [3, 50, 25, true, 5, true, true, '≈ 50'],
    [5, 1_000_000, 7, true, 6, false, true, '≈ 1,000,000'],
  ])(
    'page %i of %i rows (%i on the page, estimate %s)',
    (page, count, onPage, estimate, pages, next, previous, text) => {
      expect(pageInfo(page, count, onPage, estimate)).toEqual({
        pageCount: pages,
        hasNext: next,
        hasPrevious: previous,
        countText: text,
      });
    },
  );
});

describe('search columns', () => {
  const columns = [
    { column_name: 'id', data_type: 'uuid', extra: '' },
    { column_name: 'name', data_type: 'varchar', extra: '' },
    { column_name: 'doc', data_type: 'jsonb', extra: '' },
    { column_name: 'age', data_type: 'int4', extra: '' },
  ];
  it.each([
    ['3F2504E0-4F89-11D3-9A0C-0305E82C3301', columns, ['id', 'name']],
    ['alice', columns, ['name', 'doc']],
    ['alice', [columns[3]], ['age']],
  ])('%s', (term, described, expected) => {
    expect(searchColumnsFor(term, described)).toEqual(expected);
  });
});

describe('delete key', () => {
  it.each([
    [{ name: 'a', id: 5 }, 'id', '5'],
    [{ _id: '65f0c0ffee', title: 'x' }, '_id', '65f0c0ffee'],
    [{ code: 'ORD-1', qty: 2 }, 'code', 'ORD-1'],
  ])('%j → %s', (row, key, value) => {
    expect(deleteKeyColumn(row)).toBe(key);
    expect(keyValueText(row[key as keyof typeof row])).toBe(value);
  });
});

it('offers only the sorts whose column exists', () => {
  expect(sortOptions(['name']).map((s) => s.label)).toEqual(['Default']);
  expect(sortOptions(['id', 'created_at']).map((s) => s.label)).toEqual([
    'Default',
    'Latest (created_at DESC)',
    'Oldest (created_at ASC)',
    'ID (Highest First)',
    'ID (Lowest First)',
  ]);
});

it('does not retry rate limits and retries other failures twice', () => {
  const limited = new EdgeFunctionError('Too many', null, 429, 'project-proxy');
  expect(shouldRetryRead(0, limited)).toBe(false);
  expect(shouldRetryRead(0, new Error('Rate limit reached'))).toBe(false);
  const broken = new EdgeFunctionError('boom', null, 500, 'project-proxy');
  expect([0, 1, 2].map((n) => shouldRetryRead(n, broken))).toEqual([true, true, false]);
});

it('shapes column descriptions from both catalogues', () => {
  expect(
    columnsFromMysql([
      { name: 'id', type: 'int(11)', nullable: false, defaultValue: null, extra: 'auto_increment' },
      { name: 'note', type: 'text', nullable: true, defaultValue: 'n/a', extra: '' },
    ]),
  ).toEqual([
    { column_name: 'id', data_type: 'int(11)', extra: 'not null auto_increment' },
    { column_name: 'note', data_type: 'text', extra: 'null n/a' },
  ]);
  expect(
    columnsFromSchema([
      {
        column_name: 'id',
        udt_name: 'int4',
        data_type: 'integer',
        is_nullable: 'NO',
        column_default: "nextval('s')",
      },
      { column_name: 'x', data_type: 'text', is_nullable: 'yes', column_default: null },
      { column_name: 'y', is_nullable: 'NO' },
    ]),
  ).toEqual([
    { column_name: 'id', data_type: 'int4', extra: "not null nextval('s')" },
    { column_name: 'x', data_type: 'text', extra: 'null' },
    { column_name: 'y', data_type: 'unknown', extra: 'not null' },
  ]);
});

it.each([
  ['big_readings', 'big_readings'],
  ['order%20items', 'order items'],
  // A "%" that is no escape must not fail the page.
  ['100%_done', '100%_done'],
  ['%E0%A4%A', '%E0%A4%A'],
])('the address parameter %s names the table %s', (param, table) => {
  expect(routeTableName(param)).toBe(table);
});
