import type { Row } from '../data/types';
import { MANAGED_MARKER, type ColumnModel } from './columnModel';
import { SAMPLE_LIBRARY } from './sampleLibrary';
import { EXAMPLE_EMAIL, EXAMPLE_URL, initialValues, isEmptyValue, type UserOption } from './values';

export type TemplateMode = 'default' | 'active' | 'sample';

export interface RowTemplate {
  label: string;
  description: string;
  values: Row;
}

export interface TemplateContext {
  models: ColumnModel[];
  table: string;
  sampleRows: Row[];
  users?: UserOption[] | null;
}

function has(name: string, ...words: string[]): boolean {
  return words.some((w) => name.includes(w));
}

function vary(value: unknown, column: string, mode: TemplateMode, table: string): unknown {
  const name = column.toLowerCase();
  if (typeof value === 'string') {
    if (name.includes('email')) {
      if (mode === 'default') return value;
      const [local, domain] = value.includes('@') ? value.split('@', 2) : [value, ''];
      const [exampleLocal, exampleDomain] = EXAMPLE_EMAIL.split('@');
      return `${local || exampleLocal}+${mode}@${domain || exampleDomain}`;
    }
    if (name.includes('username')) return mode === 'default' ? value : `${value}_${mode}`;
    if (has(name, 'name', 'title')) return mode === 'default' ? value : `${value} ${mode}`;
    if (name.includes('slug')) return mode === 'default' ? value : `${value}-${mode}`;
    if (has(name, 'url', 'avatar')) return value;
    return mode === 'default' ? value : `${value} (${mode})`;
  }
  if (typeof value === 'number') return mode === 'sample' ? value + 1 : value;
  if (Array.isArray(value)) {
    if (mode === 'default') return value;
    return value.length ? [...value] : [`${table.toLowerCase()}-${mode}`];
  }
  return value;
}

function byName(
  model: ColumnModel,
  k: number,
  mode: TemplateMode,
  table: string,
  given: unknown,
): unknown {
  const name = model.name.toLowerCase();
  const type = model.type.toLowerCase();
  const sample = mode === 'sample';
  const slugTable = table.toLowerCase().replace(/ /g, '-');
  const [, exampleDomain] = EXAMPLE_EMAIL.split('@');
  if (name.includes('email')) return sample ? `person${k + 1}@${exampleDomain}` : EXAMPLE_EMAIL;
  if (name.includes('username')) return sample ? `${table}_user_${k + 1}` : 'sample_user';
  if (name === 'full_name' || name === 'name')
    return sample ? `Sample ${table} ${k + 1}` : 'Sample Name';
  if (name.includes('title'))
    return sample ? `${table} template ${k + 1}` : `Sample ${table} title`;
  if (has(name, 'description', 'notes', 'content'))
    return sample
      ? `Generated ${model.name} for ${table} based on the scanned schema.`
      : `Generated ${model.name} for ${table}`;
  if (name.includes('status')) return mode === 'active' ? 'active' : sample ? 'draft' : 'pending';
  if (has(name, 'price', 'amount', 'total')) return sample ? 99.99 : 0;
  if (has(name, 'quantity', 'count', 'stock')) return sample ? 1 : 0;
  if (has(name, 'url', 'link', 'avatar')) return `${EXAMPLE_URL}/${slugTable}-${k + 1}`;
  if (name.includes('phone')) return '+1-555-0100';
  if (name.includes('address')) return '123 Example Street';
  if (name.includes('city')) return 'Nairobi';
  if (name.includes('country')) return 'Kenya';
  if (name.includes('slug')) return `${slugTable}-template-${k + 1}`;
  if (model.expectedType === 'array' || type.includes('[]') || type.includes('array'))
    return sample ? [`${table.toLowerCase()}-${k + 1}`] : [];
  if (type.includes('bool') || type === 'bit') return mode !== 'default';
  if (['int', 'decimal', 'float', 'double', 'numeric'].some((w) => type.includes(w)))
    return sample ? k + 1 : 0;
  if (['date', 'time', 'timestamp'].some((w) => type.includes(w))) return new Date().toISOString();
  if (type.includes('json')) return sample ? { source: 'template', table, column: model.name } : {};
  return isEmptyValue(given) ? '' : given;
}

/** Values of a template: given values, else starting values, else samples, else by name. */
export function templateValues(context: TemplateContext, given: Row, mode: TemplateMode): Row {
  const initial = initialValues(context.models, context.users);
  const values: Row = { ...initial };
  context.models.forEach((model, k) => {
    const own = given[model.name];
    if (!isEmptyValue(own)) {
      values[model.name] = own;
      return;
    }
    if (!isEmptyValue(initial[model.name])) {
      values[model.name] = initial[model.name];
      return;
    }
    const sampled = context.sampleRows
      .map((row) => row[model.name])
      .find((value) => !isEmptyValue(value));
    if (sampled !== undefined) {
      values[model.name] = vary(sampled, model.name, mode, context.table);
      return;
    }
    values[model.name] = byName(model, k, mode, context.table, own);
  });
  return values;
}

/** The library set that fits the column names, if any. */
export function librarySetFor(columnNames: string[]): string | null {
  const names = new Set(columnNames.map((c) => c.toLowerCase()));
  const all = (...words: string[]) => words.every((w) => names.has(w));
  if (all('email', 'username')) return 'users';
  if (names.has('product_id') || names.has('sku')) return 'products';
  if (names.has('order_number') || all('total_amount', 'status')) return 'orders';
  if (all('title', 'content')) return 'blog_posts';
  if (names.has('category_name') || names.has('category')) return 'categories';
  if (all('tracking_number', 'carrier')) return 'shipments';
  if (all('rating', 'review')) return 'reviews';
  return null;
}

function comparable(values: Row, ignore: string[]): string {
  return JSON.stringify(Object.entries(values).filter(([key]) => !ignore.includes(key)));
}

/**
 * Drops templates without values and later copies of an earlier template's values. Columns
 * in `ignore` hold values made afresh for every template (new identifiers, the time), which
 * would otherwise make every copy look different.
 */
export function distinctTemplates(templates: RowTemplate[], ignore: string[] = []): RowTemplate[] {
  const kept: RowTemplate[] = [];
  for (const template of templates) {
    if (Object.keys(template.values).length === 0) continue;
    const text = comparable(template.values, ignore);
    if (kept.some((k) => comparable(k.values, ignore) === text)) continue;
    kept.push(template);
  }
  return kept;
}

/** Templates built locally from the scanned columns (the fallback of the AI flow). */
export function schemaTemplates(context: TemplateContext): RowTemplate[] {
  if (context.models.length === 0) return [];
  const templates: RowTemplate[] = [
    {
      label: 'Scanned Default',
      description: 'Built from the scanned table schema and editable columns.',
      values: templateValues(context, {}, 'default'),
    },
    {
      label: 'Scanned Active Record',
      description: 'Schema-driven row with common active and ready-to-use defaults.',
      values: templateValues(context, {}, 'active'),
    },
    {
      label: 'Scanned Sample Record',
      description: 'Schema-driven sample data filled across the scanned columns.',
      values: templateValues(context, {}, 'sample'),
    },
  ];
  const set = librarySetFor(context.models.map((m) => m.name));
  if (set) {
    SAMPLE_LIBRARY[set].slice(0, 3).forEach((row, k) => {
      templates.push({
        label: `${set.replace(/_/g, ' ')} template ${k + 1}`,
        description: `Matched to the scanned schema using the "${set}" template set.`,
        values: templateValues(context, row, 'sample'),
      });
    });
  }
  const fresh = context.models
    .filter((m) => m.autoTimestamp || ['id', 'uuid', '_id'].includes(m.name.toLowerCase()))
    .map((m) => m.name);
  return distinctTemplates(templates, fresh);
}

/** Library rows named exactly like the table, each as a template labelled by its first value. */
export function libraryTemplates(set: string): RowTemplate[] {
  return (SAMPLE_LIBRARY[set] ?? []).map((row, k) => {
    const first = Object.values(row)[0];
    return {
      label: isEmptyValue(first) ? `Template ${k + 1}` : String(first),
      description: `From the "${set}" template set.`,
      values: row,
    };
  });
}

function stripFence(text: string): string {
  const match = /^\s*```(?:json)?\s*\n?([\s\S]*?)\n?```\s*$/i.exec(text);
  return match ? match[1] : text;
}

export const NO_AI_TEMPLATES = 'The AI row generator did not return any usable templates.';

/** Reads the AI row generator's answer into templates; throws when none are usable. */
export function aiTemplates(answer: unknown, context: TemplateContext): RowTemplate[] {
  const a = (answer ?? {}) as Record<string, unknown>;
  let value: unknown = answer;
  if (typeof a.content === 'string') value = a.content;
  else if (typeof a.text === 'string') value = a.text;
  if (typeof value === 'string') value = JSON.parse(stripFence(value));

  let raw: unknown[] = [];
  const v = value as Record<string, unknown> | unknown[] | null;
  if (v && !Array.isArray(v) && Array.isArray(v.templates)) raw = v.templates;
  else if (Array.isArray(v)) raw = v;
  else if (v && typeof v === 'object' && 'row' in v)
    raw = [
      { label: 'AI Generated Row', description: 'Generated by the AI row agent.', row: v.row },
    ];

  const templates = raw.flatMap((entry, k) => {
    if (!entry || typeof entry !== 'object') return [];
    const e = entry as Record<string, unknown>;
    const source = (e.values ?? e.row ?? e) as Row;
    if (!source || typeof source !== 'object') return [];
    const given = context.models.length
      ? Object.fromEntries(
          Object.entries(source).filter(([key]) => context.models.some((m) => m.name === key)),
        )
      : source;
    return [
      {
        label: typeof e.label === 'string' && e.label ? e.label : `AI Template ${k + 1}`,
        description:
          typeof e.description === 'string' && e.description
            ? e.description
            : 'Generated from the scanned table schema and sample rows.',
        values: templateValues(context, given, 'sample'),
      },
    ];
  });
  const usable = templates.filter((t) => Object.keys(t.values).length > 0);
  if (usable.length === 0) throw new Error(NO_AI_TEMPLATES);
  return usable;
}

/** What applying a template puts in the form: its column values over fresh starting values. */
export function applyTemplate(template: RowTemplate, context: TemplateContext): Row {
  const keep = context.models.length
    ? Object.entries(template.values).filter(([key]) => context.models.some((m) => m.name === key))
    : Object.entries(template.values);
  return { ...initialValues(context.models, context.users), ...Object.fromEntries(keep) };
}

export { MANAGED_MARKER };
