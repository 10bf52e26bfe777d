import { describe, expect, it } from 'vitest';
import { findReportTarget } from './reportTarget';

describe('findReportTarget', () => {
  it.each([
    { text: 'Schema sync failed (Ref: ERR-a1b2c3d4)', target: { errorRef: 'ERR-a1b2c3d4' } },
    { text: 'ref ERR-A1B2C3D4E5F6 in the middle', target: { errorRef: 'ERR-A1B2C3D4' } },
    { text: 'Failed (Ref: ERR-a1b2)', target: null },
    { text: 'Failed (Ref: ERR-a1b2-c3d4)', target: null },
    { text: 'err-a1b2c3d4 in lower case', target: null },
    { text: 'Saved.', target: null },
    {
      text: "We couldn't reach the AI agent. Try again.",
      target: { errorRef: 'NETWORK-ERROR', functionName: 'Network/CORS' },
    },
    {
      text: 'A connection issue stopped the scan (Ref: ERR-0000beef)',
      target: { errorRef: 'ERR-0000beef', functionName: 'Network/CORS' },
    },
    {
      text: 'A connection issue (Ref: ERR-a1b2)',
      target: { errorRef: 'NETWORK-ERROR', functionName: 'Network/CORS' },
    },
  ])('$text', ({ text, target }) => {
    expect(findReportTarget(text)).toEqual(target);
  });
});
