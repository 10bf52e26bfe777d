import {
  breadcrumbFolders,
  bucketsOf,
  entriesOf,
  extensionLabel,
  fileKind,
  foldersFirst,
  joinPath,
  parentPath,
  sizeText,
  type StorageEntry,
} from './storageRules';

describe('file kind and type column', () => {
  it.each([
    ['logo.png', 'image', 'PNG'],
    ['Photo.JPEG', 'image', 'JPEG'],
    ['icon.svg', 'image', 'SVG'],
    ['clip.MOV', 'video', 'MOV'],
    ['sound.ogg', 'video', 'OGG'],
    ['report.pdf', 'pdf', 'PDF'],
    ['notes.txt', 'text', 'TXT'],
    ['.env', 'text', 'ENV'],
    ['config.toml', 'text', 'TOML'],
    ['archive.tar.gz', 'file', 'GZ'],
    ['README', 'file', '—'],
    ['trailing.', 'file', '—'],
    ['pdf', 'file', '—'],
  ])('%s is %s of type %s', (name, kind, type) => {
    expect(fileKind(name)).toBe(kind);
    expect(extensionLabel(name)).toBe(type);
  });
});

describe('size text', () => {
  it.each([
    [0, '—'],
    [null, '—'],
    [undefined, '—'],
    [Number.NaN, '—'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [3145728, '3.0 MB'],
  ])('%j bytes → %s', (bytes, shown) => {
    expect(sizeText(bytes)).toBe(shown);
  });
});

describe('folder listing order', () => {
  const entry = (name: string, id: string | null): StorageEntry => ({
    id,
    name,
    size: null,
    updated_at: null,
  });

  it('puts folders before files, keeps the listed order and drops nameless placeholders', () => {
    const listed = [
      entry('logo.png', 'f1'),
      entry('avatars', null),
      entry('', null),
      entry('a.txt', 'f2'),
      entry('docs', null),
    ];
    expect(foldersFirst(listed).map((e) => e.name)).toEqual([
      'avatars',
      'docs',
      'logo.png',
      'a.txt',
    ]);
  });
});

describe('paths inside a bucket', () => {
  it.each([
    ['', 'logo.png', 'logo.png'],
    ['avatars', 'me.jpg', 'avatars/me.jpg'],
    ['avatars/2024', 'me.jpg', 'avatars/2024/me.jpg'],
  ])('%j + %s → %s', (folder, name, path) => {
    expect(joinPath(folder, name)).toBe(path);
  });

  it('goes up one folder at a time and then leaves the bucket', () => {
    const visited: (string | null)[] = [];
    let folder: string | null = 'avatars/2024';
    while (folder !== null) {
      folder = parentPath(folder);
      visited.push(folder);
    }
    expect(visited).toEqual(['avatars', '', null]);
  });

  it('names each folder of the path with the path that opens it', () => {
    expect(breadcrumbFolders('')).toEqual([]);
    expect(breadcrumbFolders('avatars/2024/may')).toEqual([
      { name: 'avatars', path: 'avatars' },
      { name: '2024', path: 'avatars/2024' },
      { name: 'may', path: 'avatars/2024/may' },
    ]);
  });
});

describe('reading answers', () => {
  it('reads buckets, leaving out entries without a name', () => {
    expect(
      bucketsOf({
        buckets: [
          { id: 'b1', name: 'media', public: true, created_at: '2026-01-01T00:00:00Z' },
          { id: 'b2', name: 'private', public: 'yes' },
          { id: 'b3' },
        ],
      }),
    ).toEqual([
      { id: 'b1', name: 'media', public: true, created_at: '2026-01-01T00:00:00Z' },
      { id: 'b2', name: 'private', public: false, created_at: null },
    ]);
    expect(bucketsOf(null)).toEqual([]);
    expect(bucketsOf({ buckets: 'nope' })).toEqual([]);
  });

  it('reads files with their size and folders with none', () => {
    expect(
      entriesOf({
        files: [
          { id: null, name: 'avatars', metadata: null },
          { id: 'f1', name: 'logo.png', metadata: { size: 1536 }, updated_at: '2026-01-01' },
        ],
      }),
    ).toEqual([
      { id: null, name: 'avatars', size: null, updated_at: null },
      { id: 'f1', name: 'logo.png', size: 1536, updated_at: '2026-01-01' },
    ]);
  });
});
