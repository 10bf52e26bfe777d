const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The UTC time as year-month-day-hour-minute-second joined with "-": "2026-03-09-14-05-07". */
export function exportTimestamp(date: Date = new Date()): string {
  return [
    pad(date.getUTCFullYear(), 4),
    pad(date.getUTCMonth() + 1),
    pad(date.getUTCDate()),
    pad(date.getUTCHours()),
    pad(date.getUTCMinutes()),
    pad(date.getUTCSeconds()),
  ].join('-');
}

// Letters of any script survive; everything else that could upset a file system or a shell
// (slashes, spaces, colons, control characters) collapses into one "-" per run.
const UNSAFE_RUN = /[^\p{L}0-9._-]+/gu;

/**
 * Makes one part of a file name safe: runs of characters other than letters, digits, ".", "_"
 * and "-" become "-", leading and trailing "-" go, and an empty result becomes `fallback`.
 */
export function sanitizeFileNamePart(part: string, fallback = 'export'): string {
  const cleaned = part
    .normalize('NFC')
    .replace(UNSAFE_RUN, '-')
    .replace(/^-+|-+$/g, '');
  // "." and ".." alone would name a directory, not a file.
  if (cleaned === '' || /^\.+$/.test(cleaned)) return fallback;
  return cleaned;
}

/** `<safe prefix>-<UTC time stamp>.<extension>`, e.g. "expenses-2026-03-09-14-05-07.csv". */
export function exportFileName(
  prefix: string,
  extension: string,
  options: { date?: Date; fallback?: string } = {},
): string {
  const ext = extension.replace(/^\.+/, '');
  return `${sanitizeFileNamePart(prefix, options.fallback)}-${exportTimestamp(options.date)}.${ext}`;
}
