import { csvField, toCsv } from '@/lib/csv';

describe('csvField', () => {
  it.each([
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['line\nbreak', '"line\nbreak"'],
    ['carriage\rreturn', '"carriage\rreturn"'],
    ['"', '""""'],
    ['', ''],
    [' padded ', ' padded '],
    ['Zürich; ok', 'Zürich; ok'],
    [null, ''],
    [undefined, ''],
    [0, '0'],
    [-1.5, '-1.5'],
    [false, 'false'],
    [{ a: 1, b: 'x' }, '"{""a"":1,""b"":""x""}"'],
    [[1, 2], '"[1,2]"'],
    [new Date(Date.UTC(2026, 0, 2, 3, 4, 5)), '2026-01-02T03:04:05.000Z'],
  ])('%j → %s', (value, expected) => {
    expect(csvField(value)).toBe(expected);
  });
});

describe('toCsv', () => {
  it('writes a header and one CRLF-separated line per row, in column order', () => {
    const rows = [
      { id: 1, title: 'Hosting, EU', amount: 12.5, note: null },
      { id: 2, title: 'The "big" plan', amount: 3, note: 'two\nlines' },
    ];
    expect(toCsv(rows, ['title', 'id', 'note'])).toBe(
      'title,id,note\r\n"Hosting, EU",1,\r\n"The ""big"" plan",2,"two\nlines"',
    );
  });

  it('keeps the column count when cells hold separators', () => {
    const csv = toCsv([{ a: 'x,y', b: 'q"r', c: 'n\r\nm' }], ['a', 'b', 'c']);
    const record = csv.split('\r\n').slice(1).join('\r\n');
    expect(record).toBe('"x,y","q""r","n\r\nm"');
  });

  it('uses custom headers and formatters', () => {
    const csv = toCsv(
      [{ amount: 1.005, currency: 'usd' }],
      [
        { key: 'currency', header: 'Currency, code', value: (row) => row.currency.toUpperCase() },
        { key: 'amount', header: 'Amount', value: (row) => row.amount.toFixed(1) },
      ],
    );
    expect(csv).toBe('"Currency, code",Amount\r\nUSD,1.0');
  });

  it('gives only the header line for no rows', () => {
    expect(toCsv([], ['a', 'b'])).toBe('a,b');
  });
});
