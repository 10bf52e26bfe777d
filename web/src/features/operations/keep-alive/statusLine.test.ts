import { describe, expect, it } from 'vitest';
import { keepAliveStatusLine } from './statusLine';
import type { KeepAliveStatus } from './types';

const NOW = new Date('2026-03-09T12:00:00Z');
const ago = (ms: number) => new Date(NOW.getTime() - ms).toISOString();
const MINUTE = 60_000;
const RETRY = " — we'll retry in 2 days. Check that your Supabase anon key is valid.";

describe('keepAliveStatusLine', () => {
  it.each<[string, KeepAliveStatus, string | null]>([
    [
      'switched on, never pinged',
      { enabled: true, lastPingStatus: 'pending', lastPingedAt: null },
      'First ping scheduled — it will run within the next 2 days.',
    ],
    [
      'pinged 90 minutes ago',
      { enabled: true, lastPingStatus: 'success', lastPingedAt: ago(90 * MINUTE) },
      'Last pinged 1h ago',
    ],
    [
      'pinged 30 seconds ago',
      { enabled: true, lastPingStatus: 'success', lastPingedAt: ago(30_000) },
      'Last pinged just now',
    ],
    [
      'pinged 50 hours ago',
      { enabled: true, lastPingStatus: 'success', lastPingedAt: ago(50 * 60 * MINUTE) },
      'Last pinged 2d ago',
    ],
    [
      'pinged 59 minutes ago',
      { enabled: true, lastPingStatus: 'success', lastPingedAt: ago(59 * MINUTE + 59_000) },
      'Last pinged 59m ago',
    ],
    [
      'a failure with a time',
      { enabled: true, lastPingStatus: 'failed', lastPingedAt: ago(5 * MINUTE) },
      `Last ping failed 5m ago${RETRY}`,
    ],
    [
      'a failure without a time',
      { enabled: true, lastPingStatus: 'failed', lastPingedAt: null },
      `Last ping failed${RETRY}`,
    ],
    [
      'switched off after a ping',
      { enabled: false, lastPingStatus: 'success', lastPingedAt: ago(3 * 60 * MINUTE) },
      'Last pinged 3h ago (keep-alive is currently off)',
    ],
    [
      'off and never pinged',
      { enabled: false, lastPingStatus: 'pending', lastPingedAt: null },
      null,
    ],
    [
      'on, success without a time',
      { enabled: true, lastPingStatus: 'success', lastPingedAt: null },
      null,
    ],
  ])('%s', (_name, status, text) => {
    expect(keepAliveStatusLine(status, NOW)?.text ?? null).toBe(text);
  });
});
