import {
  COLLECTION_TEMPLATES,
  blankDraft,
  draftFromTemplate,
  namedFields,
  newCollectionError,
  templateCollectionName,
  type CollectionField,
} from './collectionTemplates';

describe('collection templates', () => {
  it('offers the twelve templates in order with their field counts', () => {
    expect(COLLECTION_TEMPLATES.map((t) => [t.id, t.fields.length])).toEqual([
      ['users', 6],
      ['products', 8],
      ['orders', 8],
      ['posts', 9],
      ['comments', 8],
      ['categories', 7],
      ['inventory', 8],
      ['transactions', 8],
      ['tasks', 9],
      ['reviews', 8],
      ['settings', 6],
      ['events', 9],
    ]);
    // Every field the templates declare has a type the backend accepts.
    const types = new Set(COLLECTION_TEMPLATES.flatMap((t) => t.fields.map((f) => f.type)));
    expect([...types].sort()).toEqual(
      ['array', 'boolean', 'integer', 'map', 'number', 'string', 'timestamp'].sort(),
    );
  });

  it.each([
    ['Blog Posts', 'blog_posts'],
    ['Application Settings', 'application_settings'],
    ['Tasks/Todo', 'tasks/todo'],
    ['  Two   Spaces ', '_two_spaces_'],
  ])('%j proposes the name %j', (name, expected) => {
    expect(templateCollectionName(name)).toBe(expected);
  });

  it('copies the template fields, so editing the draft leaves the template alone', () => {
    const posts = COLLECTION_TEMPLATES[3];
    const draft = draftFromTemplate(posts);
    draft.fields[0].name = 'headline';
    expect(posts.fields[0].name).toBe('title');
    expect(draft.name).toBe('blog_posts');
  });

  it('starts a blank collection with one string field called id', () => {
    expect(blankDraft()).toEqual({ name: '', fields: [{ name: 'id', type: 'string' }] });
  });
});

describe('new collection validation, first failure wins', () => {
  const f = (...names: string[]): CollectionField[] =>
    names.map((name) => ({ name, type: 'string' }));
  it.each([
    ['', f('title'), 'Collection name is required'],
    ['   ', f('2fa'), 'Collection name is required'],
    // The proposed name of the Tasks/Todo template is refused until edited.
    [
      templateCollectionName('Tasks/Todo'),
      f('title'),
      'Collection name can only contain letters, numbers, underscores, and hyphens',
    ],
    [
      'has space',
      f('2fa'),
      'Collection name can only contain letters, numbers, underscores, and hyphens',
    ],
    [
      'posts',
      f('ok', '2fa', 'bad-name'),
      'Invalid field name: "2fa". Must start with a letter or underscore.',
    ],
    ['posts', f(' title'), 'Invalid field name: " title". Must start with a letter or underscore.'],
    ['posts', f('', '  '), 'At least one field is required'],
    ['posts', [], 'At least one field is required'],
    // Blank rows are ignored, not refused.
    ['  my-posts_2 ', f('', 'title', '   ', '_private9'), null],
  ])('%j with %j', (name, fields, expected) => {
    expect(newCollectionError(name, fields)).toBe(expected);
  });

  it('sends only the fields with a name', () => {
    expect(namedFields(f('', 'title', '  ', 'views')).map((x) => x.name)).toEqual([
      'title',
      'views',
    ]);
  });
});
