/**
 * Rounds to `decimals` places with ties going away from zero (2.5 → 3, -2.5 → -3).
 *
 * Binary floating point stores 1.005 as 1.00499999…; scaling by one part in 2^52 before
 * rounding puts such values back on the tie they were written as, so 1.005 → 1.01.
 */
export function roundHalfUp(value: number, decimals = 0): number {
  if (!Number.isFinite(value)) return value;
  if (!Number.isInteger(decimals) || decimals < 0 || decimals > 15) {
    throw new RangeError(`decimals must be an integer from 0 to 15, got ${decimals}`);
  }
  const factor = 10 ** decimals;
  const scaled = Math.abs(value) * factor;
  // Beyond 2^52 every double is already an integer at this scale.
  if (scaled >= 2 ** 52) return value;
  const rounded = Math.round(scaled * (1 + Number.EPSILON)) / factor;
  // `+ 0` turns -0 into 0 so that "-0.00" is never shown.
  return (value < 0 ? -rounded : rounded) + 0;
}
