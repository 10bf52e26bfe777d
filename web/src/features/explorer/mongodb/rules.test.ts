import { describe, expect, it } from 'vitest';
import { TABLE_TEMPLATES } from '@/features/explorer/templates';
import { listedNames } from '../kind-page/listedNames';
import {
  NAME_REQUIRED,
  NAME_UNCHANGED,
  createNameProblem,
  renameProblem,
  templateCollectionName,
} from './collectionRules';
import { coverageText, inferredSchema } from './schemaFields';

describe('collection name checks', () => {
  it.each([
    ['', NAME_REQUIRED],
    ['   ', NAME_REQUIRED],
    ['orders', null],
  ])('create %j → %s', (name, problem) => {
    expect(createNameProblem(name)).toBe(problem);
  });

  it.each([
    ['orders', '', NAME_REQUIRED],
    ['orders', '  ', NAME_REQUIRED],
    ['orders', 'orders', NAME_UNCHANGED],
    ['orders', ' orders ', NAME_UNCHANGED],
    ['orders', 'Orders', null],
    ['orders', 'archived_orders', null],
  ])('rename %s to %j → %s', (current, next, problem) => {
    expect(renameProblem(current, next)).toBe(problem);
  });

  it('names a template collection after the template table, not its label', () => {
    const analytics = TABLE_TEMPLATES.find((t) => t.id === 'analytics')!;
    expect(templateCollectionName(analytics)).toBe('analytics_events');
  });
});

describe('listedNames', () => {
  it.each([
    [
      ['orders', 'users'],
      ['orders', 'users'],
    ],
    // Cached lists may hold objects: their name is shown, never "[object Object]".
    [
      [{ name: 'orders', type: 'collection', row_count: 3 }, 'users'],
      ['orders', 'users'],
    ],
    [[{ type: 'VIEW' }, null, 42, '', ['x'], 'users'], ['users']],
    [['orders', { name: 'orders' }], ['orders']],
    [undefined, []],
  ])('%j → %j', (entries, names) => {
    expect(listedNames(entries)).toEqual(names);
  });
});

describe('inferred schema', () => {
  it.each([
    [66.7, '66.7%'],
    [100, '100%'],
    ['50%', '50%'],
    [null, '—'],
    [Number.NaN, '—'],
  ])('coverage %j is shown as %s', (value, text) => {
    expect(coverageText(value)).toBe(text);
  });

  it('reads the fields and sample count, leaving out fields without a name', () => {
    expect(
      inferredSchema({
        fields: [
          { name: '_id', type: 'objectId', nullable: false, coverage: 100 },
          { name: 'note', type: 'string | null', nullable: true, coverage: 33.3 },
          { type: 'int' },
        ],
        sampled_documents: 3,
      }),
    ).toEqual({
      fields: [
        { name: '_id', type: 'objectId', nullable: false, coverage: '100%' },
        { name: 'note', type: 'string | null', nullable: true, coverage: '33.3%' },
      ],
      sampledDocuments: 3,
    });
    expect(inferredSchema({ error: 'boom' })).toEqual({ fields: [], sampledDocuments: 0 });
  });
});
