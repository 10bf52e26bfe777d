import { act, renderHook } from '@testing-library/react';
import type { FunctionLogAnswer } from './data';
import {
  applyFetchOutcome,
  initialLiveLogState,
  LIVE_POLL_MS,
  type LiveLogState,
} from './livePoll';
import { useLiveLogs } from './useLiveLogs';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const answer = (logs: FunctionLogAnswer['logs'], error: string | null = null) => ({ logs, error });

function mount() {
  const fetcher = vi.fn(async () => answer([{ id: 'r1' }]));
  const hook = renderHook(({ slug }) => useLiveLogs('p1', slug, fetcher), {
    initialProps: { slug: 'hello' },
  });
  return { fetcher, hook };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('live polling', () => {
  it('fetches at once and every 5 seconds while live', async () => {
    const { fetcher, hook } = mount();
    await settle();
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(hook.result.current).toMatchObject({ loading: false, logs: [{ id: 'r1' }] });
    await wait(LIVE_POLL_MS * 3);
    expect(fetcher).toHaveBeenCalledTimes(4);
  });

  it('Pause fetches exactly once at once, then nothing until Resume or Refresh', async () => {
    const { fetcher, hook } = mount();
    await settle();
    act(() => hook.result.current.pause());
    await settle();
    expect(fetcher).toHaveBeenCalledTimes(2);
    expect(hook.result.current.live).toBe(false);
    await wait(LIVE_POLL_MS * 4);
    expect(fetcher).toHaveBeenCalledTimes(2);

    act(() => hook.result.current.refresh());
    await settle();
    expect(fetcher).toHaveBeenCalledTimes(3);
    await wait(LIVE_POLL_MS * 2);
    expect(fetcher).toHaveBeenCalledTimes(3); // refresh does not start the timer

    act(() => hook.result.current.resume());
    await settle();
    expect(fetcher).toHaveBeenCalledTimes(4);
    await wait(LIVE_POLL_MS * 2);
    expect(fetcher).toHaveBeenCalledTimes(6);
  });

  it('Refresh while live fetches once more and leaves the timer as it was', async () => {
    const { fetcher, hook } = mount();
    await settle();
    await wait(LIVE_POLL_MS - 1000);
    act(() => hook.result.current.refresh());
    await settle();
    expect(fetcher).toHaveBeenCalledTimes(2);
    await wait(1000);
    expect(fetcher).toHaveBeenCalledTimes(3);
  });

  it('starts afresh for another function and drops the old answer still on its way', async () => {
    const slugs: string[] = [];
    let releaseOld!: (value: FunctionLogAnswer) => void;
    const fetcher = vi.fn((_p: string, slug: string) => {
      slugs.push(slug);
      if (slug === 'old') return new Promise<FunctionLogAnswer>((r) => (releaseOld = r));
      return Promise.resolve(answer([{ id: 'new-1' }]));
    });
    const hook = renderHook(({ slug }) => useLiveLogs('p1', slug, fetcher), {
      initialProps: { slug: 'old' },
    });
    hook.rerender({ slug: 'new' });
    await settle();
    releaseOld(answer([{ id: 'old-1' }]));
    await settle();
    expect(slugs).toEqual(['old', 'new']);
    expect(hook.result.current.logs).toEqual([{ id: 'new-1' }]);
  });

  it('skips a timer tick while a fetch is still waiting', async () => {
    let release!: () => void;
    const fetcher = vi.fn(
      () => new Promise<FunctionLogAnswer>((r) => (release = () => r(answer([])))),
    );
    renderHook(() => useLiveLogs('p1', 'slow', fetcher));
    await wait(LIVE_POLL_MS * 3);
    expect(fetcher).toHaveBeenCalledTimes(1);
    release();
    await wait(LIVE_POLL_MS);
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});

describe('applyFetchOutcome', () => {
  const shown: LiveLogState = { logs: [{ id: 'kept' }], error: null, loading: false };
  it.each<[string, LiveLogState, Parameters<typeof applyFetchOutcome>[1], LiveLogState]>([
    [
      'an answer replaces the list and clears the error',
      { ...shown, error: 'old' },
      { kind: 'answer', answer: answer([{ id: 'n' }]) },
      { logs: [{ id: 'n' }], error: null, loading: false },
    ],
    [
      'an answer without logs empties the list',
      shown,
      { kind: 'answer', answer: answer([]) },
      { logs: [], error: null, loading: false },
    ],
    [
      'an error text keeps the list',
      shown,
      { kind: 'answer', answer: answer([{ id: 'x' }], 'No token') },
      { logs: [{ id: 'kept' }], error: 'No token', loading: false },
    ],
    [
      'a failed call shows its message and ends loading',
      initialLiveLogState,
      { kind: 'failure', error: new Error('Gateway timeout') },
      { logs: [], error: 'Gateway timeout', loading: false },
    ],
    [
      'a failure without a message gets the fallback text',
      shown,
      { kind: 'failure', error: 'boom' },
      { logs: [{ id: 'kept' }], error: 'Failed to fetch logs', loading: false },
    ],
  ])('%s', (_name, state, outcome, next) => {
    expect(applyFetchOutcome(state, outcome)).toEqual(next);
  });
});
