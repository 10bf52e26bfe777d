import { countNoun, countText } from './plural';

it.each([
  [0, 'row', undefined, '0 rows'],
  [1, 'row', undefined, '1 row'],
  [2, 'row', undefined, '2 rows'],
  [1, 'database', undefined, '1 database'],
  [3, 'entry', 'entries', '3 entries'],
  [1, 'entry', 'entries', '1 entry'],
])('countText(%i, %j, %j) is %j', (count, singular, plural, text) => {
  expect(countText(count, singular, plural)).toBe(text);
});

it('takes the number as shown, the noun from the count', () => {
  expect(countText(1000, 'row', undefined, '1,000')).toBe('1,000 rows');
  expect(countNoun(1, 'document')).toBe('document');
});
