import { useRef, type ClipboardEvent, type KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import { cn } from '@/lib/utils';
import { CODE_LENGTH, enterDigits, eraseDigit, type CodeEdit } from './codeInput';

export interface CodeInputProps {
  value: string;
  onChange: (code: string) => void;
  disabled?: boolean;
  autoFocus?: boolean;
  /** Accessible name of the group; each box is announced as "Digit n". */
  label?: string;
}

/** Six one-digit boxes for an e-mail code, with paste and backspace across boxes. */
export function CodeInput({
  value,
  onChange,
  disabled,
  autoFocus,
  label = 'Verification code',
}: CodeInputProps) {
  const boxes = useRef<(HTMLInputElement | null)[]>([]);

  const apply = (edit: CodeEdit) => {
    // Rendered at once, and the focus moved at once: a fast typist's next key (or a busy
    // machine's queued one) must land in the next box, not in this one after a frame.
    if (edit.code !== value) flushSync(() => onChange(edit.code));
    const box = boxes.current[edit.focus];
    box?.focus();
    box?.select();
  };

  const onKeyDown = (index: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Backspace') {
      event.preventDefault();
      apply(eraseDigit(value, index));
    } else if (event.key === 'ArrowLeft' && index > 0) {
      event.preventDefault();
      boxes.current[index - 1]?.focus();
    } else if (event.key === 'ArrowRight' && index < Math.min(value.length, CODE_LENGTH - 1)) {
      event.preventDefault();
      boxes.current[index + 1]?.focus();
    }
  };

  const onPaste = (index: number, event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    apply(enterDigits(value, index, event.clipboardData.getData('text')));
  };

  return (
    <div role="group" aria-label={label} className="flex justify-center gap-2 sm:gap-3">
      {Array.from({ length: CODE_LENGTH }, (_, index) => (
        <input
          key={index}
          ref={(element) => {
            boxes.current[index] = element;
          }}
          aria-label={`Digit ${index + 1}`}
          inputMode="numeric"
          autoComplete={index === 0 ? 'one-time-code' : 'off'}
          autoFocus={autoFocus && index === 0}
          disabled={disabled}
          value={value[index] ?? ''}
          onFocus={(event) => {
            // No gaps: a click past the typed digits lands in the first empty box.
            const first = Math.min(value.length, CODE_LENGTH - 1);
            if (index > first) boxes.current[first]?.focus();
            else event.currentTarget.select();
          }}
          onChange={(event) => {
            // Typing next to a box's digit leaves both: keep the new one. Autofill may deliver
            // the whole code into one box.
            const raw = event.currentTarget.value;
            const whole = raw.replace(/\D/g, '').length >= CODE_LENGTH;
            const typed = whole ? raw : raw.replace(value[index] ?? '', '') || raw;
            apply(enterDigits(value, index, typed));
          }}
          onKeyDown={(event) => onKeyDown(index, event)}
          onPaste={(event) => onPaste(index, event)}
          className={cn(
            'size-11 rounded-lg border border-input bg-card text-center text-xl font-semibold shadow-xs outline-none transition-colors sm:size-12',
            'focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/30',
            'disabled:cursor-not-allowed disabled:opacity-50',
          )}
        />
      ))}
    </div>
  );
}
