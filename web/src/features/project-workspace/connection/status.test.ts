import { describe, expect, it } from 'vitest';
import {
  connectionState,
  insightStatus,
  lastConnected,
  statusWord,
  type ConnectionStatusRow,
} from './status';

const failed: ConnectionStatusRow = {
  ok: false,
  reason: 'The database refused the login',
  checked_at: '2026-12-15T10:00:00Z',
  last_ok_at: '2026-12-14T10:00:00Z',
};
const ok: ConnectionStatusRow = { ...failed, ok: true, reason: null };

describe('connection status', () => {
  it.each([
    ['no attempt yet', null, true, 'unchecked', 'Not checked'],
    ['a failed attempt', failed, true, 'unreachable', 'Unreachable'],
    ['a working attempt', ok, true, 'online', 'Online'],
    ['nothing stored, whatever was tried', ok, false, 'online', 'Offline'],
  ] as const)('%s', (_what, row, linked, state, word) => {
    expect(connectionState(row)).toBe(state);
    expect(statusWord(linked, connectionState(row), 'Online').word).toBe(word);
  });

  it('claims stability only once the database is known to answer', () => {
    expect(insightStatus('unreachable', 'stable', 40)).toBe('unreachable');
    expect(insightStatus('unchecked', 'stable', 0)).toBe('unchecked');
    // Older projects have logs but no recorded attempt: the logs still tell.
    expect(insightStatus('unchecked', 'degraded', 10)).toBe('degraded');
    expect(insightStatus('online', 'stable', 0)).toBe('stable');
  });

  it('takes "last connected" from the last success, not from the last failed query', () => {
    expect(lastConnected(failed, '2026-12-15T10:00:00Z')).toBe('2026-12-14T10:00:00Z');
    expect(lastConnected({ ...failed, last_ok_at: null }, '2026-12-15T10:00:00Z')).toBeNull();
    expect(lastConnected(null, '2026-12-15T09:00:00Z')).toBe('2026-12-15T09:00:00Z');
  });
});
