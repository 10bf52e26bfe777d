const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function parsed(value: string | null | undefined): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "Jan 5, 2025" in local time; null when there is no readable time. */
export function shortDate(value: string | null | undefined): string | null {
  const date = parsed(value);
  if (!date) return null;
  return `${MONTHS[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;
}

/** "Jan 5, 2025 14:03" (24-hour local time); null when there is no readable time. */
export function shortDateTime(value: string | null | undefined): string | null {
  const date = parsed(value);
  if (!date) return null;
  const hh = String(date.getHours()).padStart(2, '0');
  const mm = String(date.getMinutes()).padStart(2, '0');
  return `${shortDate(value)} ${hh}:${mm}`;
}
