import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CACHE_MAX_AGE_MS,
  cacheKey,
  readCache,
  withDashboardCache,
  writeCache,
} from './dashboardCache';

const NOW = Date.UTC(2025, 5, 1, 12, 0, 0);

function put(key: string, data: unknown, timestamp: number) {
  localStorage.setItem(key, JSON.stringify({ data, timestamp }));
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('cacheKey', () => {
  it.each([
    { parts: ['project-stats', '', 'p1'], key: 'dbc_project-stats_p1' },
    { parts: ['db_schema_cache', 'p1'], key: 'dbc_db_schema_cache_p1' },
    { parts: ['projects', null, undefined, 'u1', ''], key: 'dbc_projects_u1' },
    { parts: ['counts', 0], key: 'dbc_counts_0' },
  ])('$parts → $key', ({ parts, key }) => {
    expect(cacheKey(...parts)).toBe(key);
  });
});

describe('readCache', () => {
  it('serves an entry up to exactly seven days old and removes it one millisecond later', () => {
    put('dbc_edge', [1], NOW - CACHE_MAX_AGE_MS);
    expect(readCache('dbc_edge')).toEqual({ data: [1], timestamp: NOW - CACHE_MAX_AGE_MS });

    put('dbc_old', [1], NOW - CACHE_MAX_AGE_MS - 1);
    expect(readCache('dbc_old')).toBeNull();
    expect(localStorage.getItem('dbc_old')).toBeNull();
  });

  it.each([
    { name: 'absent', raw: null, kept: false },
    { name: 'unparsable (removed)', raw: '{not json', kept: false },
    { name: 'without data', raw: JSON.stringify({ timestamp: NOW }), kept: true },
    { name: 'without timestamp', raw: JSON.stringify({ data: [1] }), kept: true },
  ])('answers none for an entry $name', ({ raw, kept }) => {
    if (raw !== null) localStorage.setItem('dbc_x', raw);
    expect(readCache('dbc_x')).toBeNull();
    expect(localStorage.getItem('dbc_x') !== null).toBe(raw !== null && kept);
  });
});

describe('writeCache', () => {
  it('stores data with the current time', () => {
    writeCache('dbc_a', { n: 1 });
    expect(JSON.parse(localStorage.getItem('dbc_a')!)).toEqual({ data: { n: 1 }, timestamp: NOW });
  });

  it('purges stale and broken cache entries when storage is full, then retries once', () => {
    put('dbc_stale', 'x', NOW - CACHE_MAX_AGE_MS - 1);
    put('dbc_fresh', 'y', NOW - 1000);
    localStorage.setItem('dbc_broken', '{');
    put('other_app_key', 'z', 0);

    const realSetItem = Storage.prototype.setItem;
    let failures = 1;
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (
      this: Storage,
      key: string,
      value: string,
    ) {
      if (key === 'dbc_new' && failures-- > 0) throw new DOMException('full', 'QuotaExceededError');
      realSetItem.call(this, key, value);
    });

    writeCache('dbc_new', [1, 2]);

    expect(localStorage.getItem('dbc_stale')).toBeNull();
    expect(localStorage.getItem('dbc_broken')).toBeNull();
    expect(localStorage.getItem('dbc_fresh')).not.toBeNull();
    expect(localStorage.getItem('other_app_key')).not.toBeNull();
    expect(readCache('dbc_new')?.data).toEqual([1, 2]);
    expect(setItem).toHaveBeenCalledTimes(2);
  });

  it('gives up quietly when storage stays full', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => writeCache('dbc_new', [1])).not.toThrow();
  });
});

describe('withDashboardCache', () => {
  it.each([
    { name: 'a non-empty list', answer: [{ id: 1 }], stored: true },
    { name: 'an object with keys', answer: { total: 0 }, stored: true },
    { name: 'an empty list', answer: [], stored: false },
    { name: 'an empty object', answer: {}, stored: false },
    { name: 'null', answer: null, stored: false },
  ])('returns $name and stores it only when it has content', async ({ answer, stored }) => {
    put('dbc_k', ['earlier'], NOW - 1000);
    const read = withDashboardCache<unknown>('dbc_k', async () => answer, 'fallback');
    await expect(read()).resolves.toEqual(answer);
    expect(readCache('dbc_k')?.data).toEqual(stored ? answer : ['earlier']);
  });

  it('serves the cached copy when the read fails, with its age', async () => {
    put('dbc_k', ['cached'], NOW - 90 * 60_000 - 20_000);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const read = withDashboardCache('dbc_k', async () => Promise.reject(new Error('down')), []);
    await expect(read()).resolves.toEqual(['cached']);
    expect(warn).toHaveBeenCalledWith(
      '[dashboardCache] Serving cached data for "dbc_k" (age: 90min)',
    );
  });

  it('serves the fallback when the read fails and no valid copy exists', async () => {
    put('dbc_k', ['too old'], NOW - CACHE_MAX_AGE_MS - 1);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const read = withDashboardCache('dbc_k', async () => Promise.reject(new Error('down')), {
      projects: [],
    });
    await expect(read()).resolves.toEqual({ projects: [] });
    expect(warn).toHaveBeenCalledWith(
      '[dashboardCache] No cached data for "dbc_k", returning fallback',
    );
  });

  it('passes the query context through to the fetcher', async () => {
    const fetcher = vi.fn(async (ctx: { signal: AbortSignal }) => (ctx.signal.aborted ? [] : [1]));
    const read = withDashboardCache('dbc_k', fetcher, []);
    const ctx = { signal: new AbortController().signal };
    await read(ctx);
    expect(fetcher).toHaveBeenCalledWith(ctx);
  });
});
