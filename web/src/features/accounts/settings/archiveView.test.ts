import type { ArchivedRecord } from '../data/deleted-records';
import {
  pageCount,
  recordCountLabel,
  recordPreview,
  searchColumnFor,
  shortId,
  viewInTablePath,
} from './archiveView';

function entry(overrides: Partial<ArchivedRecord>): ArchivedRecord {
  return {
    id: 'a1',
    project_id: 'p1',
    table_name: 'orders',
    original_id: '42',
    db_source: 'neon',
    record_data: {},
    deleted_at: '2026-01-02T03:04:05Z',
    restored: true,
    restored_at: null,
    ...overrides,
  };
}

describe('recordPreview', () => {
  it('shows five fields, null and objects as text, values cut to 60 characters', () => {
    const long = 'x'.repeat(80);
    const preview = recordPreview({ a: null, b: { k: [1] }, c: long, d: 7, e: true, f: 1, g: 2 });
    expect(preview).toEqual({
      fields: [
        { name: 'a', value: 'null' },
        { name: 'b', value: '{"k":[1]}' },
        { name: 'c', value: 'x'.repeat(60) },
        { name: 'd', value: '7' },
        { name: 'e', value: 'true' },
      ],
      more: 2,
    });
  });

  it('has nothing more to show for five fields or fewer', () => {
    expect(recordPreview({ a: 1, b: 2, c: 3, d: 4, e: 5 }).more).toBe(0);
    expect(recordPreview(null)).toEqual({ fields: [], more: 0 });
  });
});

it.each([
  ['a'.repeat(16), 'a'.repeat(16)],
  ['0123456789abcdefghij', '0123456789abcdef…'],
])('shortId(%s)', (id, shown) => {
  expect(shortId(id)).toBe(shown);
});

it.each([
  [0, '0 records', 1],
  [1, '1 record', 1],
  [25, '25 records', 1],
  [26, '26 records', 2],
  [51, '51 records', 3],
])('%i entries: "%s" on %i page(s)', (total, label, pages) => {
  expect(recordCountLabel(total)).toBe(label);
  expect(pageCount(total, 25)).toBe(pages);
});

describe('View in Table', () => {
  it.each([
    ['the first field holding the id', { uuid: 'x', order_no: 42, id: 42 }, 'order_no'],
    ['"_id" when no value matches', { _id: 'ObjectId', name: 'n' }, '_id'],
    ['"id" otherwise', { name: 'n', total: 3 }, 'id'],
  ])('searches %s', (_case, data, column) => {
    expect(searchColumnFor(entry({ record_data: data }))).toBe(column);
  });

  it('encodes the table, id and column into the row address', () => {
    const record = entry({
      table_name: 'order items',
      original_id: 'a/b&c',
      record_data: { 'key col': 'a/b&c' },
    });
    expect(viewInTablePath(record)).toBe(
      '/project/p1/table/order%20items/row/0?search=a%2Fb%26c&search_column=key%20col',
    );
  });
});
