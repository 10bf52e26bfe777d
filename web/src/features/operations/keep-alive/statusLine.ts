import { formatCompactAge } from '@/lib/relative-time';
import type { KeepAliveStatus } from './types';

export type StatusLineKind = 'scheduled' | 'pinged' | 'failed' | 'off';

export interface StatusLine {
  kind: StatusLineKind;
  text: string;
}

const RETRY = " — we'll retry in 2 days. Check that your Supabase anon key is valid.";

/** The line under the switch, or none when there is nothing to tell. */
export function keepAliveStatusLine(status: KeepAliveStatus, now: Date): StatusLine | null {
  const age = status.lastPingedAt ? formatCompactAge(status.lastPingedAt, now) : null;
  if (status.enabled) {
    if (status.lastPingStatus === 'pending') {
      return {
        kind: 'scheduled',
        text: 'First ping scheduled — it will run within the next 2 days.',
      };
    }
    if (status.lastPingStatus === 'success' && age) {
      return { kind: 'pinged', text: `Last pinged ${age}` };
    }
    if (status.lastPingStatus === 'failed') {
      return { kind: 'failed', text: `Last ping failed${age ? ` ${age}` : ''}${RETRY}` };
    }
    return null;
  }
  if (age) return { kind: 'off', text: `Last pinged ${age} (keep-alive is currently off)` };
  return null;
}
