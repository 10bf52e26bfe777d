export const TICKER_PHRASES = [
  'Multi-DB Management',
  'Admin Dashboard Hub',
  'Real-time Monitoring',
  'Secure Query Console',
  'Log Analytics Center',
  'AI-Powered Analytics',
  'Team Collaboration',
  'Advanced Security',
  'Custom Dashboards',
] as const;

export const TICKER_INTERVAL_MS = 3000;

/**
 * The strip row after `row`. The strip holds the phrases and then the first phrase again, so
 * the wrap scrolls upwards too; from that extra row the next step is the second phrase.
 */
export function nextTickerRow(row: number, count: number = TICKER_PHRASES.length): number {
  return row >= count ? 1 : row + 1;
}
