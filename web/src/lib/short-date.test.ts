import { shortDate, shortDateTime } from './short-date';

// Built from local parts so the expectations hold in every time zone.
const local = (y: number, m: number, d: number, h = 0, min = 0) =>
  new Date(y, m, d, h, min).toISOString();

describe('short dates', () => {
  it.each([
    [local(2025, 0, 5, 14, 3), 'Jan 5, 2025', 'Jan 5, 2025 14:03'],
    [local(2024, 11, 31, 0, 0), 'Dec 31, 2024', 'Dec 31, 2024 00:00'],
    [local(2026, 5, 15, 9, 7), 'Jun 15, 2026', 'Jun 15, 2026 09:07'],
    [null, null, null],
    [undefined, null, null],
    ['', null, null],
    ['not a time', null, null],
  ])('%j → %j / %j', (value, date, dateTime) => {
    expect(shortDate(value)).toBe(date);
    expect(shortDateTime(value)).toBe(dateTime);
  });
});
