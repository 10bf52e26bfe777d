import { roundHalfUp } from '@/lib/rounding';

/**
 * Reads an amount as it arrives from the backend: numbers as they are, numeric text (numeric
 * columns often come as strings) parsed; anything missing or not a finite number counts 0.
 */
export function toAmount(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

/** The amount with exactly two decimals, rounded half-up: 1234.5 → "1234.50". */
export function formatAmount(value: unknown): string {
  return roundHalfUp(toAmount(value), 2).toFixed(2);
}

/**
 * Money as shown everywhere except the cost tracker: upper-case currency code, a space and two
 * decimals, without grouping ("USD 1234.50"). The interface never converts currencies.
 */
export function formatMoney(value: unknown, currency: string | null | undefined): string {
  const code = (currency ?? '').trim().toUpperCase() || 'USD';
  return `${code} ${formatAmount(value)}`;
}

const usdFormat = new Intl.NumberFormat('en-US', {
  style: 'currency',
  currency: 'USD',
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

/** US dollars in the en-US currency format ("$1,234.50"), used by the cost tracker only. */
export function formatUsd(value: unknown): string {
  return usdFormat.format(roundHalfUp(toAmount(value), 2));
}
