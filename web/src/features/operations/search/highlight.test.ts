import { describe, expect, it } from 'vitest';
import {
  cutText,
  highlightParts,
  MATCH_VALUE_LIMIT,
  ROW_VALUE_LIMIT,
  rowValueText,
} from './highlight';

describe('highlightParts', () => {
  const long = 'a'.repeat(130) + 'john';
  it.each([
    ['inside a longer word', 'Johnny Walker', 'John', 120, ['', 'John', 'ny Walker']],
    ['upper case in the text', 'MR JOHN', 'john', 120, ['MR ', 'JOHN', '']],
    ['only the first occurrence', 'john and john', 'JOHN', 120, ['', 'john', ' and john']],
    ['absent term', 'nothing here', 'john', 120, ['nothing here', '', '']],
    ['term only after the cut', long, 'john', MATCH_VALUE_LIMIT, ['a'.repeat(120) + '…', '', '']],
    [
      'term cut in half by the limit',
      'x'.repeat(98) + 'john',
      'john',
      ROW_VALUE_LIMIT,
      ['x'.repeat(98) + 'jo…', '', ''],
    ],
    ['pattern characters are literal', '100% off_sale', '%', 120, ['100', '%', ' off_sale']],
  ])('%s', (_name, text, term, limit, [before, match, after]) => {
    expect(highlightParts(text, term, limit)).toEqual({ before, match, after });
  });
});

describe('cutText', () => {
  it.each([
    ['300 characters keep the first 120', 'v'.repeat(300), 120, 'v'.repeat(120) + '…'],
    ['exactly the limit stays whole', 'v'.repeat(120), 120, 'v'.repeat(120)],
    ['characters outside the basic plane count once', '😀'.repeat(3), 2, '😀😀…'],
  ])('%s', (_name, text, limit, expected) => {
    expect(cutText(text, limit)).toBe(expected);
  });
});

describe('rowValueText', () => {
  it.each([
    [null, 'null'],
    [undefined, 'null'],
    ['text', 'text'],
    [42, '42'],
    [{ a: 1 }, '{"a":1}'],
  ])('%j reads %s', (value, expected) => {
    expect(rowValueText(value)).toBe(expected);
  });
});
