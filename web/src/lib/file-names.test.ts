import { exportFileName, exportTimestamp, sanitizeFileNamePart } from '@/lib/file-names';

describe('exportTimestamp', () => {
  it('uses UTC and pads every field', () => {
    expect(exportTimestamp(new Date(Date.UTC(2026, 2, 9, 4, 5, 7)))).toBe('2026-03-09-04-05-07');
    // 23:30 at UTC-05:00 is already the next day in UTC
    expect(exportTimestamp(new Date('2026-12-31T23:30:00-05:00'))).toBe('2027-01-01-04-30-00');
  });
});

describe('sanitizeFileNamePart', () => {
  it.each([
    ['expenses', 'expenses'],
    ['my report', 'my-report'],
    ['a  /\\:*?"<>|  b', 'a-b'],
    ['project-42-pnl', 'project-42-pnl'],
    ['keep.dots_and-dashes', 'keep.dots_and-dashes'],
    ['--trim--', 'trim'],
    ['  spaced  ', 'spaced'],
    // an allowed "-" between two replaced runs stays
    ['month mode - 2026-03', 'month-mode---2026-03'],
    ['Café Zürich', 'Café-Zürich'],
    ['line\nbreak\ttab', 'line-break-tab'],
    ['../../etc/passwd', '..-..-etc-passwd'],
    ['emoji 🚀 here', 'emoji-here'],
    ['', 'export'],
    ['///', 'export'],
    ['..', 'export'],
  ])('%j → %s', (part, expected) => {
    expect(sanitizeFileNamePart(part)).toBe(expected);
  });

  it('uses the given fallback for an empty result', () => {
    expect(sanitizeFileNamePart('  ', 'report')).toBe('report');
  });
});

describe('exportFileName', () => {
  const date = new Date(Date.UTC(2026, 0, 15, 13, 2, 3));

  it.each([
    ['expenses', 'csv', 'expenses-2026-01-15-13-02-03.csv'],
    ['project-abc/def pnl', '.pdf', 'project-abc-def-pnl-2026-01-15-13-02-03.pdf'],
    ['', 'csv', 'export-2026-01-15-13-02-03.csv'],
  ])('%j + %s → %s', (prefix, ext, expected) => {
    expect(exportFileName(prefix, ext, { date })).toBe(expected);
  });

  it('applies the caller fallback', () => {
    expect(exportFileName('***', 'pdf', { date, fallback: 'report' })).toBe(
      'report-2026-01-15-13-02-03.pdf',
    );
  });
});
