/** The first round runs shortly after sign-in, then once a minute. */
export const FIRST_SYNC_MS = 5_000;
export const SYNC_EVERY_MS = 60_000;

export interface SyncTickerOptions {
  /** The project ids as they are at the moment of the tick; undefined while not loaded. */
  projectIds: () => readonly string[] | undefined;
  /** Asks the backend to generate one project's notifications. */
  sync: (projectId: string) => Promise<unknown>;
}

/**
 * Starts the background generation rounds and returns the function that stops them. A round
 * sends one request per project at once and ignores every answer and failure. A round that
 * comes due while the previous one is still waiting is skipped, so a slow backend never has
 * two rounds of the same window queued on it.
 */
export function startSyncTicker({ projectIds, sync }: SyncTickerOptions): () => void {
  let stopped = false;
  let running = false;

  const tick = async () => {
    if (stopped || running) return;
    const ids = projectIds();
    if (!ids || ids.length === 0) return;
    running = true;
    try {
      await Promise.allSettled(ids.map(async (id) => sync(id)));
    } finally {
      running = false;
    }
  };

  const first = setTimeout(() => void tick(), FIRST_SYNC_MS);
  const repeat = setInterval(() => void tick(), SYNC_EVERY_MS);
  return () => {
    stopped = true;
    clearTimeout(first);
    clearInterval(repeat);
  };
}
