import { formatAmount, formatMoney, formatUsd, toAmount } from '@/lib/money';

describe('money', () => {
  it.each([
    [1234.5, 'USD', 'USD 1234.50'],
    [0, 'eur', 'EUR 0.00'],
    [-12.345, 'GBP', 'GBP -12.35'],
    [1.005, 'USD', 'USD 1.01'],
    [-0.001, 'USD', 'USD 0.00'],
    ['99.999', 'CHF', 'CHF 100.00'],
    [null, 'USD', 'USD 0.00'],
    [undefined, 'JPY', 'JPY 0.00'],
    ['not a number', 'USD', 'USD 0.00'],
    [Number.NaN, 'USD', 'USD 0.00'],
    [1e9, 'USD', 'USD 1000000000.00'],
    [5, ' usd ', 'USD 5.00'],
    [5, null, 'USD 5.00'],
  ])('formatMoney(%s, %s) is "%s"', (amount, code, expected) => {
    expect(formatMoney(amount, code)).toBe(expected);
  });

  it.each([
    [2.675, '2.68'],
    [10, '10.00'],
    ['', '0.00'],
  ])('formatAmount(%s) is "%s"', (amount, expected) => {
    expect(formatAmount(amount)).toBe(expected);
  });

  it.each([
    [' 12.5 ', 12.5],
    ['1e3', 1000],
    ['   ', 0],
    [true, 0],
    [{}, 0],
    [Number.POSITIVE_INFINITY, 0],
  ])('toAmount(%j) is %d', (value, expected) => {
    expect(toAmount(value)).toBe(expected);
  });

  it('formats US dollars with grouping for the cost tracker', () => {
    expect(formatUsd(1234.5)).toBe('$1,234.50');
    expect(formatUsd(0.005)).toBe('$0.01');
    expect(formatUsd(null)).toBe('$0.00');
  });
});
