export type ColumnIconKind = 'email' | 'person' | 'key' | 'field';

/** The icon a match's column gets, by its lower-cased name; the first rule that applies wins. */
export function columnIconKind(column: string): ColumnIconKind {
  const name = column.toLowerCase();
  if (name.includes('email')) return 'email';
  if (name.includes('user') || name.includes('name') || name.includes('display')) return 'person';
  if (name.includes('id') || name === 'uuid') return 'key';
  return 'field';
}
