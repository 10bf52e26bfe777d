import type { FunctionLogAnswer } from './data';
import type { FunctionLogRecord } from './types';

export const LIVE_POLL_MS = 5_000;

export interface LiveLogState {
  logs: FunctionLogRecord[];
  error: string | null;
  /** Until the first fetch has ended, whatever its outcome. */
  loading: boolean;
}

export const initialLiveLogState: LiveLogState = { logs: [], error: null, loading: true };

export type FetchOutcome =
  { kind: 'answer'; answer: FunctionLogAnswer } | { kind: 'failure'; error: unknown };

/**
 * An answer with an `error` text shows the text and keeps the list; any other answer replaces
 * the list and clears the error; a failed call shows its message and keeps the list.
 */
export function applyFetchOutcome(state: LiveLogState, outcome: FetchOutcome): LiveLogState {
  if (outcome.kind === 'failure') {
    const message = outcome.error instanceof Error ? outcome.error.message : '';
    return { ...state, loading: false, error: message || 'Failed to fetch logs' };
  }
  if (outcome.answer.error) return { ...state, loading: false, error: outcome.answer.error };
  return { logs: outcome.answer.logs, error: null, loading: false };
}

export interface LivePollOptions {
  fetchOnce: (signal: AbortSignal) => Promise<FunctionLogAnswer>;
  onOutcome: (outcome: FetchOutcome) => void;
  live: boolean;
}

export interface LivePoll {
  /** One fetch now, leaving the repeating timer as it is. */
  refresh: () => void;
  /** Stops the timer and drops every answer still on its way. */
  stop: () => void;
}

/**
 * Fetches once at once and, while live, every 5 seconds. A timer tick that finds the previous
 * fetch still waiting is skipped. Started afresh whenever the function, the project or the
 * live flag changes, so pausing and resuming both fetch once at once.
 */
export function startLivePoll({ fetchOnce, onOutcome, live }: LivePollOptions): LivePoll {
  const controller = new AbortController();
  let inFlight = 0;

  const run = async () => {
    inFlight += 1;
    try {
      const answer = await fetchOnce(controller.signal);
      if (!controller.signal.aborted) onOutcome({ kind: 'answer', answer });
    } catch (error) {
      if (!controller.signal.aborted) onOutcome({ kind: 'failure', error });
    } finally {
      inFlight -= 1;
    }
  };

  void run();
  const timer = live
    ? setInterval(() => {
        if (inFlight === 0) void run();
      }, LIVE_POLL_MS)
    : undefined;

  return {
    refresh: () => void run(),
    stop: () => {
      if (timer !== undefined) clearInterval(timer);
      controller.abort();
    },
  };
}
