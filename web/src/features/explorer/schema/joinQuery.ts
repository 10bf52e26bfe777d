const PLAIN_NAME = /^[a-z_][a-z0-9_]*$/;

/** A name as PostgreSQL reads it: plain lower-case names as written, others double-quoted. */
export function sqlName(name: string): string {
  return PLAIN_NAME.test(name) ? name : `"${name.replaceAll('"', '""')}"`;
}

/** The line's label: `<from column> → <to column>`. */
export function lineLabel(fromColumn: string, toColumn: string): string {
  return `${fromColumn} → ${toColumn}`;
}

/** The query a clicked line stands for, from its source and target tables and its label. */
export function joinQuery(source: string, target: string, label: string): string {
  const [left = '', right = ''] = label.split('→').map((part) => part.trim());
  const s = `public.${sqlName(source)}`;
  const t = `public.${sqlName(target)}`;
  return [
    'select *',
    `from ${s}`,
    `join ${t}`,
    `  on ${s}.${sqlName(left)} = ${t}.${sqlName(right)}`,
    'limit 100;',
  ].join('\n');
}
