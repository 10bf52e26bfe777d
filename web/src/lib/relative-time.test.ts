import { formatCompactAge, formatRelativeTime } from '@/lib/relative-time';

const now = new Date('2026-06-01T12:00:00Z');
const ago = (ms: number) => new Date(now.getTime() - ms);
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('formatRelativeTime', () => {
  it.each([
    [ago(5 * MIN), false, '5 minutes ago'],
    [ago(HOUR), false, 'about 1 hour ago'],
    [ago(HOUR), true, '1 hour ago'],
    [ago(3 * DAY), false, '3 days ago'],
    [ago(10 * 1000), false, 'less than a minute ago'],
    [new Date(now.getTime() + 2 * DAY), false, 'in 2 days'],
  ])('%s (withoutAbout %s) → %s', (value, withoutAbout, expected) => {
    expect(formatRelativeTime(value, { now, withoutAbout })).toBe(expected);
  });

  it('accepts ISO text and epoch milliseconds', () => {
    expect(formatRelativeTime('2026-06-01T11:55:00Z', { now })).toBe('5 minutes ago');
    expect(formatRelativeTime(now.getTime() - 5 * MIN, { now })).toBe('5 minutes ago');
  });

  it.each([null, undefined, '', 'not a date'])('shows a dash for %j', (value) => {
    expect(formatRelativeTime(value, { now })).toBe('—');
  });
});

describe('formatCompactAge', () => {
  it.each([
    [30 * 1000, 'just now'],
    [59_999, 'just now'],
    [MIN, '1m ago'],
    [59 * MIN + 59_000, '59m ago'],
    [90 * MIN, '1h ago'],
    [23 * HOUR + 59 * MIN, '23h ago'],
    [50 * HOUR, '2d ago'],
    [-5 * MIN, 'just now'],
  ])('%d ms ago → %s', (ms, expected) => {
    expect(formatCompactAge(ago(ms), now)).toBe(expected);
  });

  it('shows a dash for unreadable input', () => {
    expect(formatCompactAge('garbage', now)).toBe('—');
  });
});
