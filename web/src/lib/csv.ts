/** A CSV column: a row key, optionally with its own header text and cell formatter. */
export type CsvColumn<Row> =
  | string
  | {
      key: string;
      header?: string;
      value?: (row: Row) => unknown;
    };

const NEEDS_QUOTES = /[",\r\n]/;

/** Text of one cell: empty for null/undefined, ISO time for dates, JSON for objects. */
export function csvCellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? '' : value.toISOString();
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** One field per RFC 4180: quoted only when it holds a comma, a double quote or a line break. */
export function csvField(value: unknown): string {
  const text = csvCellText(value);
  return NEEDS_QUOTES.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/**
 * A whole CSV document: a header line, then one line per row in column order, lines joined by
 * CRLF. A string column is both the key and the header.
 */
export function toCsv<Row extends object>(
  rows: readonly Row[],
  columns: readonly CsvColumn<Row>[],
): string {
  const specs = columns.map((column) =>
    typeof column === 'string' ? { key: column, header: column, value: undefined } : column,
  );
  const header = specs.map((spec) => csvField(spec.header ?? spec.key)).join(',');
  const lines = rows.map((row) =>
    specs
      .map((spec) =>
        csvField(spec.value ? spec.value(row) : (row as Record<string, unknown>)[spec.key]),
      )
      .join(','),
  );
  return [header, ...lines].join('\r\n');
}

export const CSV_MIME_TYPE = 'text/csv;charset=utf-8';
