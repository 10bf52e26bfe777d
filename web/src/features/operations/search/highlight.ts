/** Texts longer than these are cut before highlighting. */
export const MATCH_VALUE_LIMIT = 120;
export const ROW_VALUE_LIMIT = 100;

/** The first `limit` characters followed by "…" when the text is longer. */
export function cutText(text: string, limit: number): string {
  const chars = Array.from(text);
  return chars.length > limit ? `${chars.slice(0, limit).join('')}…` : text;
}

export interface HighlightParts {
  before: string;
  /** The first occurrence of the term, ignoring case; empty when the shown text lacks it. */
  match: string;
  after: string;
}

/**
 * The shown (cut) text split around the first occurrence of the term, compared without
 * regard to case. A term that only occurs past the cut is not marked.
 */
export function highlightParts(text: string, term: string, limit: number): HighlightParts {
  const shown = cutText(text, limit);
  const needle = term.trim().toLowerCase();
  const at = needle === '' ? -1 : shown.toLowerCase().indexOf(needle);
  // Lower-casing can change a text's length (e.g. "İ"); only trust positions when it does not.
  if (at < 0 || shown.toLowerCase().length !== shown.length) {
    return { before: shown, match: '', after: '' };
  }
  return {
    before: shown.slice(0, at),
    match: shown.slice(at, at + needle.length),
    after: shown.slice(at + needle.length),
  };
}

/** A row value as the Row Data panel shows it: "null" when missing, JSON for non-text. */
export function rowValueText(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'string') return value;
  return JSON.stringify(value);
}
