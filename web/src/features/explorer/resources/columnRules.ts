import type { TemplateColumn } from '@/features/explorer/templates';

/** One row of the table editor: a column name, a PostgreSQL type text and its nullability. */
export type ColumnDraft = TemplateColumn;

/** What a new table starts with. */
export function defaultColumns(): ColumnDraft[] {
  return [
    { name: 'id', type: 'uuid primary key', nullable: false },
    { name: 'created_at', type: 'timestamptz', nullable: false },
  ];
}

/** An empty row appended by "Add Column". */
export function blankColumn(): ColumnDraft {
  return { name: '', type: 'text', nullable: true };
}

export interface ColumnPreset extends ColumnDraft {
  label: string;
}

function presets(names: string[], type: string, nullable: boolean): ColumnPreset[] {
  return names.map((name) => ({ label: name, name, type, nullable }));
}

const FOREIGN_KEYS = ['user_id', 'project_id', 'workspace_id', 'parent_id'];

/** Common columns offered by the preset picker, in the order it lists them. */
export const COLUMN_PRESETS: readonly ColumnPreset[] = Object.freeze([
  { label: 'id (uuid pk)', name: 'id', type: 'uuid primary key', nullable: false },
  ...presets(['created_at', 'updated_at'], 'timestamptz', false),
  ...presets(['name'], 'text', false),
  ...presets(
    ['title', 'description', 'email', 'phone', 'status', 'role', 'slug', 'content'],
    'text',
    true,
  ),
  ...presets(['is_active', 'is_deleted'], 'boolean', false),
  ...presets(['metadata', 'settings'], 'jsonb', true),
  ...presets(['tags'], 'text[]', true),
  ...presets(['amount', 'price'], 'numeric', true),
  ...presets(['quantity', 'count', 'score'], 'integer', true),
  ...FOREIGN_KEYS.map((name) => ({ label: `${name} (fk)`, name, type: 'uuid', nullable: true })),
  ...presets(['start_date', 'end_date'], 'date', true),
  ...presets(['published_at', 'deleted_at'], 'timestamptz', true),
]);

/** The picker's entry text for a preset. */
export function presetEntry(preset: ColumnPreset): string {
  return `${preset.label} - ${preset.type}`;
}

const PRIMARY_KEY = /\bprimary\s+key\b/i;

/** `base`, else the first of `base_2`, `base_3`, … that no column uses yet. */
function uniqueName(base: string, taken: ReadonlySet<string>): string {
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}_${n}`)) n += 1;
  return `${base}_${n}`;
}

/**
 * Appends a preset column. Its name gets a numeric suffix when taken, and a table that
 * already has a primary key does not get a second one (PostgreSQL would refuse the table).
 */
export function addPreset(columns: readonly ColumnDraft[], preset: ColumnPreset): ColumnDraft[] {
  const taken = new Set(columns.map((c) => c.name));
  const hasPrimaryKey = columns.some((c) => PRIMARY_KEY.test(c.type));
  const type =
    hasPrimaryKey && PRIMARY_KEY.test(preset.type)
      ? preset.type.replace(PRIMARY_KEY, ' ').replace(/\s+/g, ' ').trim()
      : preset.type;
  return [...columns, { name: uniqueName(preset.name, taken), type, nullable: preset.nullable }];
}

/** The statement shown under "Generated SQL" for what the form holds. */
export function generatedSql(tableName: string, columns: readonly ColumnDraft[]): string {
  const name = tableName.trim();
  if (name === '' || columns.length === 0) return '-- Add table name and columns to generate SQL';
  const body = columns
    .map((c) => `${c.name.trim()} ${c.type.trim()}${c.nullable ? '' : ' NOT NULL'}`)
    .join(', ');
  return `create table if not exists public.${name} (${body});`;
}

/** Why the form cannot be sent, or null when it can. */
export function tableFormError(tableName: string, columns: readonly ColumnDraft[]): string | null {
  if (tableName.trim() === '') return 'Table name is required';
  if (columns.some((c) => c.name.trim() === '' || c.type.trim() === '')) {
    return 'All columns must have name and type';
  }
  return null;
}

export interface CreateTableRequest {
  project_id: string;
  table_name: string;
  columns: ColumnDraft[];
}

/** The body of the create-table call: names and types trimmed. */
export function createTableRequest(
  projectId: string,
  tableName: string,
  columns: readonly ColumnDraft[],
): CreateTableRequest {
  return {
    project_id: projectId,
    table_name: tableName.trim(),
    columns: columns.map((c) => ({
      name: c.name.trim(),
      type: c.type.trim(),
      nullable: c.nullable,
    })),
  };
}
