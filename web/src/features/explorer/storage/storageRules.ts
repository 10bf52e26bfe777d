/** A bucket as `list-buckets` answers it. */
export interface Bucket {
  id: string;
  name: string;
  public: boolean;
  created_at: string | null;
}

/** One entry of a folder listing: a folder (no id) or a stored file. */
export interface StorageEntry {
  id: string | null;
  name: string;
  size: number | null;
  updated_at: string | null;
}

export type FileKind = 'image' | 'video' | 'pdf' | 'text' | 'file';

const KIND_ENDINGS: readonly [FileKind, readonly string[]][] = [
  ['image', ['.jpg', '.jpeg', '.png', '.gif', '.webp', '.svg', '.bmp', '.ico', '.avif']],
  ['video', ['.mp4', '.webm', '.ogg', '.mov']],
  ['pdf', ['.pdf']],
  [
    'text',
    ['.txt', '.csv', '.json', '.xml', '.html', '.md', '.log', '.yml', '.yaml', '.env', '.toml'],
  ],
];

/** What a file is, by the ending of its name without regard to case. */
export function fileKind(name: string): FileKind {
  const lower = name.toLowerCase();
  for (const [kind, endings] of KIND_ENDINGS) {
    if (endings.some((ending) => lower.endsWith(ending))) return kind;
  }
  return 'file';
}

/** The text after the last "." in upper case; "—" for a name without one. */
export function extensionLabel(name: string): string {
  const dot = name.lastIndexOf('.');
  if (dot < 0 || dot === name.length - 1) return '—';
  return name.slice(dot + 1).toUpperCase();
}

const KB = 1024;
const MB = 1024 * 1024;

/** "512 B", "1.5 KB", "3.0 MB"; "—" when the size is missing or 0. */
export function sizeText(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return '—';
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

export function isFolder(entry: StorageEntry): boolean {
  return entry.id === null;
}

/**
 * Folders first, then files, each in the order listed. Entries that are neither (no id and no
 * name, as the storage API lists placeholders) are left out.
 */
export function foldersFirst(entries: readonly StorageEntry[]): StorageEntry[] {
  const named = entries.filter((e) => e.id !== null || e.name !== '');
  return [...named.filter(isFolder), ...named.filter((e) => !isFolder(e))];
}

/** The path of a name inside a folder; just the name at the bucket's root. */
export function joinPath(folder: string, name: string): string {
  return folder === '' ? name : `${folder}/${name}`;
}

/** The folder one up; null when the folder is already the bucket's root. */
export function parentPath(folder: string): string | null {
  if (folder === '') return null;
  const slash = folder.lastIndexOf('/');
  return slash < 0 ? '' : folder.slice(0, slash);
}

/** Each folder of a path with the path that opens it: "a/b" → a → "a", b → "a/b". */
export function breadcrumbFolders(folder: string): { name: string; path: string }[] {
  if (folder === '') return [];
  const names = folder.split('/');
  return names.map((name, i) => ({ name, path: names.slice(0, i + 1).join('/') }));
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

/** Reads the `buckets` of a `list-buckets` answer; entries without a name are left out. */
export function bucketsOf(answer: unknown): Bucket[] {
  const list = record(answer).buckets;
  const out: Bucket[] = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const b = record(raw);
    const name = text(b.name);
    if (!name) continue;
    out.push({
      id: text(b.id) ?? name,
      name,
      public: b.public === true,
      created_at: text(b.created_at),
    });
  }
  return out;
}

/** Reads the `files` of a `list-bucket-files` answer. */
export function entriesOf(answer: unknown): StorageEntry[] {
  const list = record(answer).files;
  const out: StorageEntry[] = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const e = record(raw);
    const size = record(e.metadata).size;
    out.push({
      id: text(e.id),
      name: typeof e.name === 'string' ? e.name : '',
      size: typeof size === 'number' ? size : null,
      updated_at: text(e.updated_at),
    });
  }
  return out;
}
