import { useSyncExternalStore, type ReactElement, type ReactNode } from 'react';

// Only the newest titled toast is on screen; a new one replaces it.
const TOAST_LIMIT = 1;
// Time left for the closing animation before a dismissed toast is dropped.
const REMOVE_DELAY_MS = 300;

/** `destructive` is the failure look; `success`, `warning` and `info` tint the plain toast. */
export type ToastVariant = 'default' | 'destructive' | 'success' | 'warning' | 'info';

export interface ToastOptions {
  title?: ReactNode;
  description?: ReactNode;
  variant?: ToastVariant;
  /** A `ToastAction` element; without one the toaster may add "Report" for error references. */
  action?: ReactElement;
  /** Milliseconds before the toast closes itself. */
  duration?: number;
}

export interface ToastRecord extends ToastOptions {
  id: string;
  open: boolean;
}

let toasts: ToastRecord[] = [];
let counter = 0;
const listeners = new Set<() => void>();
const removals = new Map<string, ReturnType<typeof setTimeout>>();

function publish(next: ToastRecord[]) {
  toasts = next;
  for (const listener of listeners) listener();
}

function scheduleRemoval(id: string) {
  if (removals.has(id)) return;
  removals.set(
    id,
    setTimeout(() => {
      removals.delete(id);
      publish(toasts.filter((t) => t.id !== id));
    }, REMOVE_DELAY_MS),
  );
}

/** Closes one toast, or every toast when no id is given. */
export function dismissToast(id?: string) {
  const closing = toasts.filter((t) => id === undefined || t.id === id);
  for (const t of closing) scheduleRemoval(t.id);
  publish(toasts.map((t) => (closing.includes(t) ? { ...t, open: false } : t)));
}

/** Shows a titled toast. */
function show(options: ToastOptions) {
  counter = (counter + 1) % Number.MAX_SAFE_INTEGER;
  const id = String(counter);
  const record: ToastRecord = { ...options, id, open: true };
  publish([record, ...toasts].slice(0, TOAST_LIMIT));
  return {
    id,
    dismiss: () => dismissToast(id),
    update: (next: ToastOptions) =>
      publish(toasts.map((t) => (t.id === id ? { ...t, ...next } : t))),
  };
}

/** What the short forms take besides their title. */
export type ShortToastOptions = Omit<ToastOptions, 'title' | 'variant'>;

function shortForm(variant: ToastVariant) {
  return (title: ReactNode, options: ShortToastOptions = {}) => show({ ...options, title, variant });
}

/**
 * The one toast of the interface. `toast({...})` shows a titled toast; `toast.success`,
 * `toast.error`, `toast.warning` and `toast.info` show one whose title is the given text.
 */
export const toast = Object.assign(show, {
  success: shortForm('success'),
  error: shortForm('destructive'),
  warning: shortForm('warning'),
  info: shortForm('info'),
});

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function snapshot() {
  return toasts;
}

export function useToast() {
  const current = useSyncExternalStore(subscribe, snapshot, snapshot);
  return { toasts: current, toast, dismiss: dismissToast };
}
