import type { TemplateColumn } from '@/features/explorer/templates';

// Template types are PostgreSQL texts; the first rule whose fragment the lower-cased type
// contains gives the MySQL type. Order matters: "uuid primary key" before "uuid", the
// "text" variants before plain "text".
const TYPE_RULES: ReadonlyArray<readonly [readonly string[], string]> = [
  [['uuid primary key'], 'VARCHAR(36) PRIMARY KEY'],
  [['uuid'], 'VARCHAR(36)'],
  [['text unique'], 'VARCHAR(255) UNIQUE'],
  [['text[]'], 'JSON'],
  [['text'], 'TEXT'],
  [['timestamptz', 'timestamp'], 'DATETIME'],
  [['numeric'], 'DECIMAL(10,2)'],
  [['boolean'], 'BOOLEAN'],
  [['jsonb', 'json'], 'JSON'],
  [['integer'], 'INT'],
  [['bigint'], 'BIGINT'],
];

/** The MySQL column type for a template column's type; an unknown type is kept as it is. */
export function mysqlColumnType(templateType: string): string {
  const lower = templateType.toLowerCase();
  const rule = TYPE_RULES.find(([fragments]) => fragments.some((f) => lower.includes(f)));
  return rule ? rule[1] : templateType;
}

/** A MySQL identifier in backticks, a backtick inside it doubled. */
export function quoteMysqlName(name: string): string {
  return `\`${name.replaceAll('`', '``')}\``;
}

/** The CREATE TABLE statement for a table template, one column per line. */
export function createTableSql(tableName: string, columns: readonly TemplateColumn[]): string {
  const lines = columns.map(
    (c) =>
      `  ${quoteMysqlName(c.name)} ${mysqlColumnType(c.type)} ${c.nullable ? 'NULL' : 'NOT NULL'}`,
  );
  return `CREATE TABLE ${quoteMysqlName(tableName)} (\n${lines.join(',\n')}\n);`;
}
