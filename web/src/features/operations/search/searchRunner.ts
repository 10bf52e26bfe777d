import type { SearchAnswer } from './types';

export interface SearchState {
  results: SearchAnswer | null;
  isSearching: boolean;
  error: string | null;
  /** Milliseconds of the last successful search. */
  duration: number;
}

export const INITIAL_SEARCH_STATE: SearchState = {
  results: null,
  isSearching: false,
  error: null,
  duration: 0,
};

export interface SearchRunnerDeps {
  send: (term: string, carrierProjectId: string, signal: AbortSignal) => Promise<SearchAnswer>;
  onChange: (update: (state: SearchState) => SearchState) => void;
  now?: () => number;
}

/**
 * Runs searches so that only the newest may change the state: a new search or `clear`
 * supersedes the running one (its request is aborted, and its answer or failure, should it
 * still arrive, is dropped).
 */
export function createSearchRunner({
  send,
  onChange,
  now = () => performance.now(),
}: SearchRunnerDeps) {
  let current: AbortController | null = null;

  function supersede() {
    current?.abort();
    current = null;
  }

  async function search(term: string, carrierProjectId: string): Promise<void> {
    const trimmed = term.trim();
    if (trimmed === '') {
      onChange((state) => ({ ...state, results: null }));
      return;
    }
    supersede();
    const mine = new AbortController();
    current = mine;
    const started = now();
    onChange((state) => ({ ...state, isSearching: true, error: null }));
    try {
      const answer = await send(trimmed, carrierProjectId, mine.signal);
      if (typeof answer?.error === 'string' && answer.error !== '') throw new Error(answer.error);
      if (current !== mine) return;
      const duration = now() - started;
      onChange((state) => ({ ...state, results: answer, duration }));
    } catch (failure) {
      if (current !== mine) return;
      const message = failure instanceof Error && failure.message ? failure.message : '';
      onChange((state) => ({ ...state, error: message || 'Search failed', results: null }));
    }
    if (current !== mine) return;
    current = null;
    onChange((state) => ({ ...state, isSearching: false }));
  }

  function clear() {
    supersede();
    onChange(() => INITIAL_SEARCH_STATE);
  }

  return { search, clear, dispose: supersede };
}

export type SearchRunner = ReturnType<typeof createSearchRunner>;

/** The pause after the last keystroke before a search runs. */
export const TYPING_DELAY_MS = 150;

/**
 * Typing: each change cancels the pending search; an empty (trimmed) text clears at once;
 * otherwise the search runs `delayMs` after the last change. `now` runs a search at once (a
 * chosen suggestion).
 */
export function createTypingDebounce(
  run: (text: string) => void,
  clear: () => void,
  delayMs = TYPING_DELAY_MS,
) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    change(text: string) {
      cancel();
      if (text.trim() === '') {
        clear();
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        run(text);
      }, delayMs);
    },
    now(text: string) {
      cancel();
      run(text);
    },
    cancel,
  };
}
