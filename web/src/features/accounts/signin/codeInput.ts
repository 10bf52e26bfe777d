export const CODE_LENGTH = 6;

export interface CodeEdit {
  code: string;
  /** The box to focus next. */
  focus: number;
}

function digitsOf(text: string): string {
  return text.replace(/\D/g, '');
}

function lastBox(code: string, length: number) {
  return Math.min(code.length, length - 1);
}

/**
 * Puts typed or pasted digits into the boxes from `index` on. A complete code replaces
 * everything wherever it is pasted; other characters are dropped. Boxes never have gaps, so
 * typing into a box past the end fills the first empty one.
 */
export function enterDigits(
  code: string,
  index: number,
  text: string,
  length = CODE_LENGTH,
): CodeEdit {
  const digits = digitsOf(text);
  if (!digits) return { code, focus: Math.min(index, lastBox(code, length)) };
  if (digits.length >= length) {
    const full = digits.slice(0, length);
    return { code: full, focus: length - 1 };
  }
  const start = Math.min(index, code.length);
  const next = (code.slice(0, start) + digits + code.slice(start + digits.length)).slice(0, length);
  return { code: next, focus: Math.min(start + digits.length, length - 1) };
}

/**
 * Backspace in box `index`: clears that box's digit, or, in an empty box, the one before it
 * and moves there.
 */
export function eraseDigit(code: string, index: number): CodeEdit {
  if (index < code.length) {
    return { code: code.slice(0, index) + code.slice(index + 1), focus: index };
  }
  if (code.length === 0) return { code, focus: 0 };
  const previous = code.length - 1;
  return { code: code.slice(0, previous), focus: previous };
}
