export interface ResultSet {
  columns: string[];
  rows: Record<string, unknown>[];
}

type Answer = Record<string, unknown>;

function isObject(value: unknown): value is Answer {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function fieldNames(fields: unknown): string[] {
  if (!Array.isArray(fields)) return [];
  return fields.map((f, i) =>
    isObject(f) && typeof f.name === 'string'
      ? f.name
      : typeof f === 'string'
        ? f
        : `column_${i + 1}`,
  );
}

function oneSet(answer: Answer): ResultSet | null {
  if (!Array.isArray(answer.rows)) return null;
  const names = fieldNames(answer.fields);
  const rows = answer.rows.map((row) => {
    if (Array.isArray(row))
      return Object.fromEntries(row.map((v, i) => [names[i] ?? `column_${i + 1}`, v]));
    return isObject(row) ? row : { value: row };
  });
  const columns = names.length ? names : rows.length ? Object.keys(rows[0]) : [];
  return { columns, rows };
}

/**
 * The row sets of a console answer, whatever its form: one set, a `results` list (one per
 * statement), or none (a command without rows).
 */
export function resultSets(answer: unknown): ResultSet[] {
  if (!isObject(answer)) return [];
  const parts = Array.isArray(answer.results) ? answer.results.filter(isObject) : [answer];
  return parts.map(oneSet).filter((s): s is ResultSet => s !== null && s.columns.length > 0);
}
