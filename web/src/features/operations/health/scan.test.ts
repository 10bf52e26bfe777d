import { describe, expect, it } from 'vitest';
import { canStartScan, runScan, scanButtonLabel, SCAN_SPACING_MS } from './scan';

describe('runScan', () => {
  it('checks one project at a time in order, pausing only after a success', async () => {
    const events: string[] = [];
    let inFlight = 0;
    await runScan(['a', 'b', 'c'], {
      check: async (p) => {
        inFlight += 1;
        expect(inFlight).toBe(1);
        events.push(`check ${p}`);
        await Promise.resolve();
        inFlight -= 1;
        if (p === 'b') throw new Error('down');
        return p.toUpperCase();
      },
      onChecked: (p, result) => events.push(`ok ${p} ${result}`),
      onFailed: (p, error) => events.push(`fail ${p} ${(error as Error).message}`),
      sleep: async (ms) => {
        events.push(`sleep ${ms}`);
      },
    });
    expect(events).toEqual([
      'check a',
      'ok a A',
      `sleep ${SCAN_SPACING_MS}`,
      'check b',
      'fail b down',
      'check c',
      'ok c C',
      `sleep ${SCAN_SPACING_MS}`,
    ]);
  });

  it.each([
    [true, false, 0, true],
    [false, false, 0, false],
    [true, true, 0, false],
    [true, false, 3, false],
  ])('may start with projects=%s scanning=%s cooldown=%s → %s', (has, scanning, cd, ok) => {
    expect(canStartScan(has, scanning, cd)).toBe(ok);
  });

  it('labels the button with the cool-down', () => {
    expect(scanButtonLabel(7)).toBe('Wait 7s');
    expect(scanButtonLabel(0)).toBe('Refresh All');
  });
});
