/** One key/value row of the first Firestore document. */
export interface FieldRow {
  key: string;
  value: string;
}

export function initialFieldRows(): FieldRow[] {
  return [{ key: 'name', value: 'example' }];
}

// Texts that may be JSON: objects, arrays, strings (straight or typographic quote),
// numbers and the booleans.
const MAYBE_JSON = /^[{["\u201C0-9tTfF]/;

/** A typed value when the text is JSON (number, boolean, object …), else the text itself. */
export function parseFieldValue(text: string): unknown {
  if (!MAYBE_JSON.test(text)) return text;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** The document the rows describe; rows with a blank key or value are left out. */
export function documentFromRows(rows: readonly FieldRow[]): Record<string, unknown> {
  const doc: Record<string, unknown> = {};
  for (const row of rows) {
    const key = row.key.trim();
    const value = row.value.trim();
    if (key !== '' && value !== '') doc[key] = parseFieldValue(value);
  }
  return doc;
}

/** Why the collection cannot be created, or null when it can. */
export function collectionFormError(name: string, rows: readonly FieldRow[]): string | null {
  if (name.trim() === '') return 'Collection name is required';
  if (Object.keys(documentFromRows(rows)).length === 0) {
    return 'At least one valid field is required to create a document';
  }
  return null;
}
