/** How one cell value is shown in every grid of the explorer. */
export type CellKind =
  | { kind: 'null' }
  | { kind: 'json'; text: string }
  | { kind: 'image'; src: string }
  | { kind: 'video'; src: string }
  | { kind: 'text'; text: string };

const IMAGE_ENDINGS = ['.jpg', '.jpeg', '.png', '.gif', '.webp', '.svg', '.bmp', '.ico', '.avif'];
const VIDEO_ENDINGS = ['.mp4', '.webm', '.ogg', '.mov', '.avi'];

export function isVideoText(text: string): boolean {
  const lower = text.toLowerCase();
  return VIDEO_ENDINGS.some((ending) => lower.includes(ending));
}

export function isImageText(text: string): boolean {
  const lower = text.toLowerCase();
  if (IMAGE_ENDINGS.some((ending) => lower.includes(ending))) return true;
  return lower.includes('/storage/v1/object/') && !isVideoText(text);
}

/** `cut` shortens compact JSON (the Firestore grid cuts at 120 characters). */
export function cellKind(value: unknown, cut?: number): CellKind {
  if (value === null || value === undefined) return { kind: 'null' };
  if (typeof value === 'object') {
    const text = JSON.stringify(value);
    return { kind: 'json', text: cut && text.length > cut ? `${text.slice(0, cut)}…` : text };
  }
  const text = String(value);
  if (typeof value === 'string') {
    if (isImageText(text)) return { kind: 'image', src: text };
    if (isVideoText(text)) return { kind: 'video', src: text };
  }
  return { kind: 'text', text };
}

/** A value as plain text: null as "null", objects as compact JSON. */
export function valueText(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** A value for reading: null as "null", objects as indented JSON. */
export function valuePretty(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'object') return JSON.stringify(value, null, 2);
  return String(value);
}

/** Splits `text` around the first case-insensitive occurrence of `term`. */
export function highlightParts(
  text: string,
  term: string,
): { before: string; match: string; after: string } | null {
  if (!term) return null;
  const at = text.toLowerCase().indexOf(term.toLowerCase());
  if (at < 0) return null;
  return {
    before: text.slice(0, at),
    match: text.slice(at, at + term.length),
    after: text.slice(at + term.length),
  };
}
