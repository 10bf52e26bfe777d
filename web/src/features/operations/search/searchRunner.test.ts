import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createSearchRunner,
  createTypingDebounce,
  INITIAL_SEARCH_STATE,
  type SearchState,
} from './searchRunner';
import type { SearchAnswer } from './types';

function answer(term: string, extra: Partial<SearchAnswer> = {}): SearchAnswer {
  return { term, total_matches: 0, projects_total: 1, projects_searched: 1, results: [], ...extra };
}

/** A send whose answers the test settles by hand, in any order. */
function controlledSend() {
  const calls: Array<{
    term: string;
    carrier: string;
    signal: AbortSignal;
    resolve: (a: SearchAnswer) => void;
    reject: (e: unknown) => void;
  }> = [];
  const send = (term: string, carrier: string, signal: AbortSignal) =>
    new Promise<SearchAnswer>((resolve, reject) => {
      calls.push({ term, carrier, signal, resolve, reject });
    });
  return { calls, send };
}

function harness(clock = { t: 0 }) {
  const { calls, send } = controlledSend();
  let state: SearchState = INITIAL_SEARCH_STATE;
  const runner = createSearchRunner({
    send,
    onChange: (update) => {
      state = update(state);
    },
    now: () => clock.t,
  });
  return {
    calls,
    runner,
    clock,
    get state() {
      return state;
    },
  };
}

describe('createSearchRunner', () => {
  it('shows only the newest answer when an older one arrives last', async () => {
    const h = harness();
    const jo = h.runner.search('jo', 'carrier');
    const john = h.runner.search('john', 'carrier');
    expect(h.calls.map((c) => c.term)).toEqual(['jo', 'john']);
    expect(h.calls[0].signal.aborted).toBe(true);

    h.clock.t = 250;
    h.calls[1].resolve(answer('john'));
    await john;
    h.calls[0].resolve(answer('jo'));
    await jo;
    expect(h.state).toEqual({
      results: answer('john'),
      isSearching: false,
      error: null,
      duration: 250,
    });
  });

  it('drops the failure of a superseded search', async () => {
    const h = harness();
    const first = h.runner.search('a', 'c');
    const second = h.runner.search('ab', 'c');
    h.calls[0].reject(new Error('aborted'));
    await first;
    expect(h.state.error).toBeNull();
    expect(h.state.isSearching).toBe(true);
    h.calls[1].resolve(answer('ab'));
    await second;
    expect(h.state.isSearching).toBe(false);
  });

  it.each([
    [
      'an error text in the answer',
      (c: { resolve: (a: SearchAnswer) => void }) =>
        c.resolve(answer('x', { error: 'Term too long' })),
      'Term too long',
    ],
    [
      'a failure with a message',
      (c: { reject: (e: unknown) => void }) => c.reject(new Error('Network down')),
      'Network down',
    ],
    [
      'a failure without a message',
      (c: { reject: (e: unknown) => void }) => c.reject(new Error('')),
      'Search failed',
    ],
    [
      'a thrown non-error',
      (c: { reject: (e: unknown) => void }) => c.reject('boom'),
      'Search failed',
    ],
  ] as const)('fails on %s', async (_name, settle, message) => {
    const h = harness();
    const running = h.runner.search('x', 'c');
    settle(h.calls[0] as never);
    await running;
    expect(h.state).toMatchObject({ error: message, results: null, isSearching: false });
  });

  it('keeps a previous answer while a new search runs and clears the old error', async () => {
    const h = harness();
    const failed = h.runner.search('x', 'c');
    h.calls[0].reject(new Error('first failed'));
    await failed;
    void h.runner.search('y', 'c');
    expect(h.state).toMatchObject({ error: null, isSearching: true });
  });

  it('sends the trimmed term and nothing for blanks', () => {
    const h = harness();
    void h.runner.search('   ', 'c');
    void h.runner.search('  ada@example.com ', 'c');
    expect(h.calls.map((c) => c.term)).toEqual(['ada@example.com']);
  });

  it('clearing while a search runs returns to the initial state for good', async () => {
    const h = harness();
    const running = h.runner.search('john', 'c');
    h.runner.clear();
    expect(h.calls[0].signal.aborted).toBe(true);
    h.calls[0].resolve(answer('john', { total_matches: 3 }));
    await running;
    expect(h.state).toEqual(INITIAL_SEARCH_STATE);
  });
});

describe('createTypingDebounce', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs once, 150 ms after the last change, with the last text', () => {
    const run = vi.fn();
    const clear = vi.fn();
    const typing = createTypingDebounce(run, clear);
    typing.change('j');
    vi.advanceTimersByTime(100);
    typing.change('jo');
    vi.advanceTimersByTime(149);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledExactlyOnceWith('jo');
  });

  it('clears at once for blank text and forgets the pending search', () => {
    const run = vi.fn();
    const clear = vi.fn();
    const typing = createTypingDebounce(run, clear);
    typing.change('john');
    typing.change('  ');
    expect(clear).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(1000);
    expect(run).not.toHaveBeenCalled();
  });

  it('a chosen suggestion searches at once and cancels the typed one', () => {
    const run = vi.fn();
    const typing = createTypingDebounce(run, vi.fn());
    typing.change('jo');
    typing.now('John Doe');
    vi.advanceTimersByTime(1000);
    expect(run.mock.calls).toEqual([['John Doe']]);
  });
});
