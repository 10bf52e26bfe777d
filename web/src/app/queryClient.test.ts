import { afterEach, describe, expect, it, vi } from 'vitest';
import { focusManager, onlineManager, QueryObserver } from '@tanstack/react-query';
import { createQueryClient, retryDelay } from './queryClient';

afterEach(() => {
  vi.useRealTimers();
  focusManager.setFocused(undefined);
  onlineManager.setOnline(true);
});

describe('query cache policy', () => {
  it.each([
    [0, 1000],
    [1, 2000],
    [2, 4000],
    [3, 8000],
    [4, 10_000],
    [9, 10_000],
  ])('waits %i → %i ms before a retry', (attempt, delay) => {
    expect(retryDelay(attempt)).toBe(delay);
  });

  it('shows data after two failed attempts, 1 s and 2 s apart, without an error', async () => {
    vi.useFakeTimers();
    const client = createQueryClient();
    let calls = 0;
    const queryFn = vi.fn(async () => {
      calls += 1;
      if (calls < 3) throw new Error('temporary');
      return 'rows';
    });
    const observer = new QueryObserver(client, { queryKey: ['flaky'], queryFn });
    const states: string[] = [];
    const unsubscribe = observer.subscribe((r) => states.push(r.status));

    await vi.advanceTimersByTimeAsync(0);
    expect(queryFn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(queryFn).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(queryFn).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(queryFn).toHaveBeenCalledTimes(3);
    expect(observer.getCurrentResult().data).toBe('rows');
    expect(states).not.toContain('error');
    unsubscribe();
  });

  it('gives up after three attempts', async () => {
    vi.useFakeTimers();
    const client = createQueryClient();
    const queryFn = vi.fn(async () => Promise.reject(new Error('down')));
    const observer = new QueryObserver(client, { queryKey: ['down'], queryFn });
    const unsubscribe = observer.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(10_000);
    expect(queryFn).toHaveBeenCalledTimes(3);
    expect(observer.getCurrentResult().status).toBe('error');
    unsubscribe();
  });

  it('re-reads stale data when the network returns, not when the window regains focus', async () => {
    vi.useFakeTimers();
    const client = createQueryClient();
    client.mount(); // what the provider does: listen to focus and network changes
    const queryFn = vi.fn(async () => 'rows');
    const observer = new QueryObserver(client, { queryKey: ['stale'], queryFn });
    const unsubscribe = observer.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(5 * 60 * 1000 + 1);
    expect(queryFn).toHaveBeenCalledTimes(1);

    focusManager.setFocused(false);
    focusManager.setFocused(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(queryFn).toHaveBeenCalledTimes(1);

    onlineManager.setOnline(false);
    onlineManager.setOnline(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(queryFn).toHaveBeenCalledTimes(2);
    unsubscribe();
    client.unmount();
  });

  it('keeps data fresh for five minutes and unused data for thirty', () => {
    const defaults = createQueryClient().getDefaultOptions().queries;
    expect(defaults?.staleTime).toBe(300_000);
    expect(defaults?.gcTime).toBe(1_800_000);
    expect(createQueryClient().getDefaultOptions().mutations?.retry).toBeUndefined();
  });
});
