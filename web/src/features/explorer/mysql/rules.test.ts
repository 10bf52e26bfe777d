import { describe, expect, it } from 'vitest';
import { TABLE_TEMPLATES } from '@/features/explorer/templates';
import { createTableSql, mysqlColumnType } from './createTableSql';
import { tableColumns } from './tableColumns';

describe('mysqlColumnType', () => {
  it.each([
    ['uuid primary key', 'VARCHAR(36) PRIMARY KEY'],
    ['UUID', 'VARCHAR(36)'],
    ['text unique', 'VARCHAR(255) UNIQUE'],
    ['text[]', 'JSON'],
    ['text', 'TEXT'],
    ['timestamptz', 'DATETIME'],
    ['timestamp', 'DATETIME'],
    ['numeric', 'DECIMAL(10,2)'],
    ['boolean', 'BOOLEAN'],
    ['jsonb', 'JSON'],
    ['json', 'JSON'],
    ['integer', 'INT'],
    ['bigint', 'BIGINT'],
    // No rule applies: the type goes through as written, case kept.
    ['smallint', 'smallint'],
    ['Point', 'Point'],
  ])('%s → %s', (type, expected) => {
    expect(mysqlColumnType(type)).toBe(expected);
  });

  it('maps every type of the template catalogue to a MySQL type', () => {
    const mysqlTypes =
      /^(VARCHAR\(\d+\)( PRIMARY KEY| UNIQUE)?|JSON|TEXT|DATETIME|DECIMAL\(10,2\)|BOOLEAN|INT|BIGINT)$/;
    const unmapped = TABLE_TEMPLATES.flatMap((t) => t.columns)
      .map((c) => mysqlColumnType(c.type))
      .filter((type) => !mysqlTypes.test(type));
    expect(unmapped).toEqual([]);
  });
});

describe('createTableSql', () => {
  it('writes the Users template one column per line with its nullability', () => {
    const users = TABLE_TEMPLATES.find((t) => t.id === 'users')!;
    expect(createTableSql(users.tableName, users.columns)).toBe(
      [
        'CREATE TABLE `users` (',
        '  `id` VARCHAR(36) PRIMARY KEY NOT NULL,',
        '  `email` VARCHAR(255) UNIQUE NOT NULL,',
        '  `username` TEXT NULL,',
        '  `full_name` TEXT NULL,',
        '  `avatar_url` TEXT NULL,',
        '  `is_active` BOOLEAN NOT NULL,',
        '  `created_at` DATETIME NOT NULL,',
        '  `updated_at` DATETIME NOT NULL',
        ');',
      ].join('\n'),
    );
  });

  it('keeps a backtick inside a name from closing the quoted name', () => {
    expect(createTableSql('a`b', [{ name: 'x` INT, `y', type: 'text', nullable: true }])).toBe(
      'CREATE TABLE `a``b` (\n  `x`` INT, ``y` TEXT NULL\n);',
    );
  });
});

describe('tableColumns', () => {
  it('reads the columns in order, accepting "YES" texts and dropping unnamed entries', () => {
    expect(
      tableColumns({
        columns: [
          { name: 'id', type: 'int(11)', nullable: false, isPrimaryKey: true },
          { name: 'note', type: 'text', nullable: 'YES' },
          { type: 'int' },
          'stray',
        ],
      }),
    ).toEqual([
      { name: 'id', type: 'int(11)', nullable: false, isPrimaryKey: true },
      { name: 'note', type: 'text', nullable: true, isPrimaryKey: false },
    ]);
  });

  it.each([[null], [{}], [{ columns: 'id' }], [{ error: 'Table not found' }]])(
    'gives no columns for %j',
    (answer) => {
      expect(tableColumns(answer)).toEqual([]);
    },
  );
});
