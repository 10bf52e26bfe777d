import { resultSets } from './resultSets';

it.each([
  [
    'rows as objects',
    { rows: [{ a: 1 }], fields: [{ name: 'a' }] },
    [{ columns: ['a'], rows: [{ a: 1 }] }],
  ],
  [
    'rows as lists',
    { rows: [[1, 'x']], fields: [{ name: 'n' }, { name: 's' }] },
    [{ columns: ['n', 's'], rows: [{ n: 1, s: 'x' }] }],
  ],
  ['no fields', { rows: [{ b: 2 }] }, [{ columns: ['b'], rows: [{ b: 2 }] }]],
  [
    'several statements',
    { results: [{ command: 'CREATE' }, { rows: [{ c: 3 }] }] },
    [{ columns: ['c'], rows: [{ c: 3 }] }],
  ],
  ['a statement error', { error: 'syntax error at or near "selec"' }, []],
  ['nothing', null, []],
])('%s', (_, answer, sets) => {
  expect(resultSets(answer)).toEqual(sets);
});
