import { columnModel } from './columnModel';
import { aiTemplates, librarySetFor, schemaTemplates, templateValues } from './templates';
import type { ColumnDescription } from '../table-browser/tableRules';

const col = (column_name: string, data_type: string, extra = 'null'): ColumnDescription => ({
  column_name,
  data_type,
  extra,
});

const users = [
  col('id', 'uuid', 'not null gen_random_uuid()'),
  col('email', 'text', 'not null'),
  col('username', 'text', 'null'),
  col('bio', 'text', 'null'),
].map(columnModel);
const context = { models: users, table: 'members', sampleRows: [] };

describe('template values', () => {
  it('varies sampled values by mode', () => {
    const sampled = { ...context, sampleRows: [{ bio: 'Hello', username: 'ada' }] };
    expect(templateValues(sampled, {}, 'default')).toMatchObject({ bio: 'Hello' });
    expect(templateValues(sampled, {}, 'active')).toMatchObject({ bio: 'Hello (active)' });
    // The starting value of a username column ("username") wins over the sample.
    expect(templateValues(sampled, {}, 'sample').username).toBe('username');
  });

  it('falls back to rules by column name', () => {
    const models = [col('status', 'text'), col('total', 'numeric'), col('slug', 'text')].map(
      columnModel,
    );
    const ctx = { models, table: 'Blog Posts', sampleRows: [] };
    expect(templateValues(ctx, {}, 'active').status).toBe('active');
    expect(templateValues(ctx, {}, 'default').status).toBe('pending');
    expect(templateValues(ctx, {}, 'sample').slug).toBe('blog-posts-template-3');
  });
});

describe('schema templates', () => {
  it('adds up to three rows of the matching library set', () => {
    const labels = schemaTemplates({
      ...context,
      models: [...users, columnModel(col('status', 'text'))],
    }).map((t) => t.label);
    expect(labels).toEqual([
      'Scanned Default',
      'Scanned Active Record',
      'Scanned Sample Record',
      'users template 1',
      'users template 2',
      'users template 3',
    ]);
  });

  it('keeps one of templates that differ only in fresh identifiers', () => {
    // Nothing here varies by mode, so the three scanned templates are the same row.
    const models = [col('id', 'uuid', 'not null'), col('bio', 'text')].map(columnModel);
    const labels = schemaTemplates({ models, table: 't', sampleRows: [] }).map((t) => t.label);
    expect(labels).toEqual(['Scanned Default']);
  });

  it('gives nothing without columns', () => {
    expect(schemaTemplates({ ...context, models: [] })).toEqual([]);
  });

  it.each([
    [['email', 'username'], 'users'],
    [['sku', 'name'], 'products'],
    [['total_amount', 'status'], 'orders'],
    [['title', 'content'], 'blog_posts'],
    [['tracking_number', 'carrier'], 'shipments'],
    [['rating', 'review'], 'reviews'],
    [['name'], null],
  ])('%j → %s', (names, set) => {
    expect(librarySetFor(names)).toBe(set);
  });
});

describe('AI answer', () => {
  it('reads templates from a fenced block in `content`', () => {
    const answer = {
      content:
        '```json\n{"templates":[{"label":"AI: Typical row","values":{"email":"a@b.c","nope":1}}]}\n```',
    };
    const [template] = aiTemplates(answer, context);
    expect(template.label).toBe('AI: Typical row');
    expect(template.values.email).toBe('a@b.c');
    expect(template.values).not.toHaveProperty('nope');
    expect(template.description).toBe('Generated from the scanned table schema and sample rows.');
  });

  it.each([
    ['a plain list', [{ values: { bio: 'x' } }], 'AI Template 1'],
    ['a single row', { row: { bio: 'x' } }, 'AI Generated Row'],
    ['text', { text: '[{"label":"L","row":{"bio":"x"}}]' }, 'L'],
  ])('reads %s', (_, answer, label) => {
    expect(aiTemplates(answer, context)[0].label).toBe(label);
  });

  it('fails when nothing usable comes back', () => {
    expect(() => aiTemplates({ templates: [] }, context)).toThrow(
      'The AI row generator did not return any usable templates.',
    );
    expect(() => aiTemplates({ content: 'not json' }, context)).toThrow();
  });
});
