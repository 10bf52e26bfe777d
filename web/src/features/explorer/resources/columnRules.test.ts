import { describe, expect, it } from 'vitest';
import {
  COLUMN_PRESETS,
  addPreset,
  createTableRequest,
  defaultColumns,
  generatedSql,
  presetEntry,
  tableFormError,
  type ColumnDraft,
} from './columnRules';

const preset = (label: string) => COLUMN_PRESETS.find((p) => p.label === label)!;
const col = (name: string, type: string, nullable = true): ColumnDraft => ({
  name,
  type,
  nullable,
});

describe('column presets', () => {
  it.each([
    ['id (uuid pk)', 'id', 'uuid primary key', false],
    ['name', 'name', 'text', false],
    ['slug', 'slug', 'text', true],
    ['is_deleted', 'is_deleted', 'boolean', false],
    ['tags', 'tags', 'text[]', true],
    ['workspace_id (fk)', 'workspace_id', 'uuid', true],
    ['deleted_at', 'deleted_at', 'timestamptz', true],
  ])('%s adds %s %s (nullable: %s)', (label, name, type, nullable) => {
    expect(preset(label)).toMatchObject({ name, type, nullable: nullable === true });
  });

  it('lists each preset once, shown as "<label> - <type>"', () => {
    expect(new Set(COLUMN_PRESETS.map((p) => p.label)).size).toBe(COLUMN_PRESETS.length);
    expect(presetEntry(preset('user_id (fk)'))).toBe('user_id (fk) - uuid');
  });
});

describe('addPreset', () => {
  it.each<[string, ColumnDraft[], string, ColumnDraft]>([
    ['keeps a free name', [col('id', 'uuid')], 'email', col('email', 'text')],
    [
      'numbers a taken name, skipping used suffixes',
      [col('email', 'text'), col('email_2', 'text')],
      'email',
      col('email_3', 'text'),
    ],
    ['drops a second primary key', defaultColumns(), 'id (uuid pk)', col('id_2', 'uuid', false)],
    [
      'finds an existing key in any case, as whole words',
      [col('code', 'TEXT Primary  Key')],
      'id (uuid pk)',
      col('id', 'uuid', false),
    ],
    [
      'keeps the key when no column holds one ("primary_key" is not the words)',
      [col('primary_key', 'text primary_keyed')],
      'id (uuid pk)',
      col('id', 'uuid primary key', false),
    ],
  ])('%s', (_, columns, label, added) => {
    const next = addPreset(columns, preset(label));
    expect(next).toEqual([...columns, added]);
  });
});

describe('generatedSql', () => {
  it('writes the statement for the default columns', () => {
    expect(generatedSql('orders', defaultColumns())).toBe(
      'create table if not exists public.orders (id uuid primary key NOT NULL, created_at timestamptz NOT NULL);',
    );
  });

  it('shows the hint without a name or without columns', () => {
    const hint = '-- Add table name and columns to generate SQL';
    expect(generatedSql('  ', defaultColumns())).toBe(hint);
    expect(generatedSql('orders', [])).toBe(hint);
  });

  it('leaves NOT NULL off nullable columns', () => {
    expect(generatedSql(' notes ', [col('body', 'text')])).toBe(
      'create table if not exists public.notes (body text);',
    );
  });
});

describe('the create-table form', () => {
  it.each<[string, string, ColumnDraft[], string | null]>([
    ['blank name', '   ', defaultColumns(), 'Table name is required'],
    ['nameless column', 'orders', [col(' ', 'text')], 'All columns must have name and type'],
    ['typeless column', 'orders', [col('total', '')], 'All columns must have name and type'],
    ['complete form', 'orders', defaultColumns(), null],
  ])('%s', (_, name, columns, message) => {
    expect(tableFormError(name, columns)).toBe(message);
  });

  it('sends trimmed names and types and keeps nullability', () => {
    expect(
      createTableRequest('p1', ' orders ', [
        col(' total ', ' numeric ', false),
        col('note', 'text'),
      ]),
    ).toEqual({
      project_id: 'p1',
      table_name: 'orders',
      columns: [
        { name: 'total', type: 'numeric', nullable: false },
        { name: 'note', type: 'text', nullable: true },
      ],
    });
  });
});
