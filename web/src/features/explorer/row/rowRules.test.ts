import { readRowLink, rowPageLink } from './rowLink';
import {
  editedValue,
  extensionOf,
  fileReference,
  parseJsonEdit,
  rowKeyColumn,
  rowTitle,
  statusColumn,
  uploadTargets,
} from './rowRules';

describe('form edits', () => {
  it.each([
    ['a number edited to text keeps the number', 42, 'abc', 42],
    ['a number edited to a number', 42, '7.5', 7.5],
    ['a cleared number keeps the number', 42, '', 42],
    ['a boolean follows the switch', true, false, false],
    ['an object parses', { a: 1 }, '{"a":2}', { a: 2 }],
    ['an object that does not parse stays text', { a: 1 }, '{a:2', '{a:2'],
    ['__NULL__ clears the field', 'x', '__NULL__', null],
    ['an untouched null stays null', null, '', null],
    ['text stays text', 'x', 'y', 'y'],
  ])('%s', (_, stored, entered, saved) => {
    expect(editedValue(stored, entered)).toEqual(saved);
  });

  it.each([
    ['{"name":"Ada","tags":["a"]}', { name: 'Ada', tags: ['a'] }],
    ['{"name":', null],
    ['[1,2]', null],
    ['42', null],
  ])('JSON mode %s', (text, values) => {
    expect(parseJsonEdit(text)).toEqual(values);
  });
});

describe('derived fields', () => {
  it.each([
    [{ id: 3, name: 'Ada' }, 0, 'Ada'],
    [{ code: 'x', qty: 1 }, 4, 'Row 5'],
    [{ email: 'a@b.c', id: 9 }, 0, 'a@b.c'],
  ])('title of %j', (row, index, title) => {
    expect(rowTitle(row, index)).toBe(title);
  });

  it('finds the key, status and upload columns', () => {
    expect(rowKeyColumn({ code: 'x', id: 1 })).toBe('id');
    expect(rowKeyColumn({ code: 'x', qty: 1 })).toBe('code');
    expect(statusColumn({ id: 1, State: 'new' })).toBe('State');
    expect(
      uploadTargets({ avatar_url: null, file_path: '', name: '' }, [
        { column_name: 'blob', udt_name: 'bytea' },
        { column_name: 'avatar_url', data_type: 'bytea' },
      ]),
    ).toEqual(['avatar_url', 'file_path', 'blob']);
  });

  it.each([
    ['avatars/u1/photo.png', { kind: 'storage', bucket: 'avatars', path: 'u1/photo.png' }],
    ['HTTPS://cdn.example.com/a.csv', { kind: 'web', url: 'HTTPS://cdn.example.com/a.csv' }],
    ['http/x/y.png', null],
    ['just text', null],
    ['avatars/no-extension', null],
  ])('file reference %s', (value, reference) => {
    expect(fileReference(value)).toEqual(reference);
  });

  it('takes the extension without the query', () => {
    expect(extensionOf('https://x.io/a.b/Report.PDF?token=1.2')).toBe('.pdf');
  });
});

it('carries search and sort to the row page and back', () => {
  const link = rowPageLink('p1', 'order items', 3, {
    page: 2,
    search: 'ada',
    searchColumn: 'name',
    orderBy: 'created_at',
    orderDir: 'asc',
  });
  expect(link).toBe(
    '/project/p1/table/order%20items/row/3?page=2&search=ada&search_column=name&order_by=created_at&order_dir=asc',
  );
  expect(readRowLink(new URLSearchParams(link.split('?')[1]))).toEqual({
    page: 2,
    search: 'ada',
    searchColumn: 'name',
    orderBy: 'created_at',
    orderDir: 'asc',
  });
  expect(readRowLink(new URLSearchParams('page=-4'))).toMatchObject({ page: 0, orderDir: 'desc' });
});
