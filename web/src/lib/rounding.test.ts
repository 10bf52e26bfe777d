import { roundHalfUp } from '@/lib/rounding';

describe('roundHalfUp', () => {
  it.each([
    // ties go away from zero
    [0.5, 0, 1],
    [1.5, 0, 2],
    [2.5, 0, 3],
    [-0.5, 0, -1],
    [-2.5, 0, -3],
    [0.125, 2, 0.13],
    [-0.125, 2, -0.13],
    // values stored just below the tie they were written as
    [1.005, 2, 1.01],
    [1.255, 2, 1.26],
    [8.345, 2, 8.35],
    [-1.005, 2, -1.01],
    [1234567.895, 2, 1234567.9],
    // not a tie
    [2.4999, 0, 2],
    [-2.4999, 0, -2],
    [1.004, 2, 1],
    [0.1 + 0.2, 2, 0.3],
    [12, 2, 12],
  ])('%d to %d places is %d', (value, decimals, expected) => {
    expect(roundHalfUp(value, decimals)).toBe(expected);
  });

  it('never returns negative zero', () => {
    expect(Object.is(roundHalfUp(-0.001, 2), 0)).toBe(true);
    expect(Object.is(roundHalfUp(-0, 0), 0)).toBe(true);
  });

  it('passes non-finite values and huge integers through', () => {
    expect(roundHalfUp(Number.NaN, 2)).toBeNaN();
    expect(roundHalfUp(Number.POSITIVE_INFINITY, 2)).toBe(Number.POSITIVE_INFINITY);
    expect(roundHalfUp(2 ** 60, 2)).toBe(2 ** 60);
  });

  it('rejects a nonsensical number of places', () => {
    expect(() => roundHalfUp(1, -1)).toThrow(RangeError);
    expect(() => roundHalfUp(1, 1.5)).toThrow(RangeError);
  });
});
