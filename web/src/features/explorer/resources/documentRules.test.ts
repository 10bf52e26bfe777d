import { describe, expect, it } from 'vitest';
import { collectionFormError, documentFromRows, parseFieldValue } from './documentRules';

describe('parseFieldValue', () => {
  it.each<[string, unknown]>([
    ['42', 42],
    ['-1', '-1'], // "-" is not one of the JSON openings looked for
    ['3.5', 3.5],
    ['true', true],
    ['False', 'False'],
    ['false', false],
    ['{"a": [1, 2]}', { a: [1, 2] }],
    ['[1, "x"]', [1, 'x']],
    ['"quoted"', 'quoted'],
    ['\u201Ccurly\u201D', '\u201Ccurly\u201D'],
    ['hello', 'hello'],
    ['tomato', 'tomato'],
    ['42 apples', '42 apples'],
    ['{broken', '{broken'],
    ['null', 'null'],
  ])('%s', (text, value) => {
    expect(parseFieldValue(text)).toEqual(value);
  });
});

describe('documentFromRows', () => {
  it('keeps rows with a key and a value, trimmed and typed', () => {
    expect(
      documentFromRows([
        { key: ' name ', value: ' Ada ' },
        { key: 'age', value: '36' },
        { key: '', value: 'lost' },
        { key: 'empty', value: '   ' },
      ]),
    ).toEqual({ name: 'Ada', age: 36 });
  });
});

describe('collectionFormError', () => {
  it.each([
    ['', [{ key: 'name', value: 'x' }], 'Collection name is required'],
    [
      'users',
      [{ key: 'name', value: '' }],
      'At least one valid field is required to create a document',
    ],
    ['users', [{ key: 'name', value: 'x' }], null],
  ])('%j', (name, rows, message) => {
    expect(collectionFormError(name, rows)).toBe(message);
  });
});
