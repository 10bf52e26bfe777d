const PREFIX = 'dbc_';
export const CACHE_MAX_AGE_MS = 7 * 24 * 60 * 60 * 1000;

export interface CacheEntry<T> {
  data: T;
  /** Milliseconds since the epoch when the entry was written. */
  timestamp: number;
}

type KeyPart = string | number | null | undefined;

/** "dbc_" followed by the non-empty parts joined by "_". */
export function cacheKey(...parts: KeyPart[]): string {
  return PREFIX + parts.filter((p) => p !== null && p !== undefined && p !== '').join('_');
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function parseEntry(raw: string): CacheEntry<unknown> | null {
  try {
    const value: unknown = JSON.parse(raw);
    if (typeof value !== 'object' || value === null) return null;
    const entry = value as Partial<CacheEntry<unknown>>;
    if (!('data' in entry) || typeof entry.timestamp !== 'number') return null;
    return entry as CacheEntry<unknown>;
  } catch {
    return null;
  }
}

function isExpired(entry: CacheEntry<unknown>, now: number): boolean {
  return now - entry.timestamp > CACHE_MAX_AGE_MS;
}

/** The entry under `key` when it is present, well-formed and at most seven days old. */
export function readCache<T>(key: string): CacheEntry<T> | null {
  const store = storage();
  if (!store) return null;
  let raw: string | null;
  try {
    raw = store.getItem(key);
  } catch {
    return null;
  }
  if (raw === null) return null;
  const entry = parseEntry(raw);
  if (!entry) {
    // Unparsable entries are removed; well-formed JSON missing a field is just ignored.
    if (!isJson(raw)) safeRemove(store, key);
    return null;
  }
  if (isExpired(entry, Date.now())) {
    safeRemove(store, key);
    return null;
  }
  return entry as CacheEntry<T>;
}

function isJson(raw: string): boolean {
  try {
    JSON.parse(raw);
    return true;
  } catch {
    return false;
  }
}

function safeRemove(store: Storage, key: string) {
  try {
    store.removeItem(key);
  } catch {
    // Nothing useful to do: the entry stays and is skipped on the next read.
  }
}

/** Removes every cache entry that is too old or cannot be parsed. */
function purge(store: Storage, now: number) {
  const doomed: string[] = [];
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (!key || !key.startsWith(PREFIX)) continue;
    const raw = store.getItem(key);
    const entry = raw === null ? null : parseEntry(raw);
    if (!entry || isExpired(entry, now)) doomed.push(key);
  }
  for (const key of doomed) safeRemove(store, key);
}

/** Stores `data` with the current time; when storage is full, purges stale entries and retries once. */
export function writeCache(key: string, data: unknown): void {
  const store = storage();
  if (!store) return;
  const now = Date.now();
  const value = JSON.stringify({ data, timestamp: now });
  try {
    store.setItem(key, value);
  } catch {
    purge(store, now);
    try {
      store.setItem(key, value);
    } catch {
      // Still full: the read works without a copy.
    }
  }
}

function isWorthCaching(data: unknown): boolean {
  if (data === null || data === undefined) return false;
  if (Array.isArray(data)) return data.length > 0;
  if (typeof data === 'object') return Object.keys(data).length > 0;
  return true;
}

/**
 * Wraps a fetcher for the query cache: successful non-empty answers are copied to local
 * storage, and a failing read is answered from that copy (or `fallback`) instead of failing.
 * A read cancelled through `signal` stays cancelled: nobody waits for its answer.
 */
export function withDashboardCache<T, A extends unknown[] = []>(
  key: string,
  fetcher: (...args: A) => Promise<T>,
  fallback: T,
  signal?: AbortSignal,
): (...args: A) => Promise<T> {
  return async (...args: A) => {
    let data: T;
    try {
      data = await fetcher(...args);
    } catch (error) {
      if (signal?.aborted) throw error;
      const entry = readCache<T>(key);
      if (entry) {
        const ageMinutes = Math.round((Date.now() - entry.timestamp) / 60_000);
        console.warn(`[dashboardCache] Serving cached data for "${key}" (age: ${ageMinutes}min)`);
        return entry.data;
      }
      console.warn(`[dashboardCache] No cached data for "${key}", returning fallback`);
      return fallback;
    }
    // Empty answers are not stored, so an empty dashboard never hides an earlier full one.
    if (isWorthCaching(data)) writeCache(key, data);
    return data;
  };
}

export const dashboardCache = { cacheKey, readCache, writeCache, withDashboardCache };
