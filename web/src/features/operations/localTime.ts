/** A time stamp in the locale's date-and-time format; null when it cannot be read. */
export function localDateTime(value: string | null | undefined): string | null {
  if (!value) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date.toLocaleString();
}
