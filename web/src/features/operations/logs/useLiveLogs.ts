import { useCallback, useEffect, useRef, useState } from 'react';
import { fetchFunctionLogs, type FunctionLogAnswer } from './data';
import { applyFetchOutcome, initialLiveLogState, startLivePoll, type LivePoll } from './livePoll';

export type FunctionLogFetcher = (
  projectId: string,
  slug: string,
  signal: AbortSignal,
) => Promise<FunctionLogAnswer>;

/** A server function's log, polled while live; pause, resume and refresh as the panel offers. */
export function useLiveLogs(
  projectId: string,
  slug: string,
  fetcher: FunctionLogFetcher = fetchFunctionLogs,
) {
  const [live, setLive] = useState(true);
  const [state, setState] = useState(initialLiveLogState);
  const poll = useRef<LivePoll | null>(null);

  useEffect(() => {
    const current = startLivePoll({
      fetchOnce: (signal) => fetcher(projectId, slug, signal),
      onOutcome: (outcome) => setState((s) => applyFetchOutcome(s, outcome)),
      live,
    });
    poll.current = current;
    return () => {
      current.stop();
      if (poll.current === current) poll.current = null;
    };
  }, [projectId, slug, live, fetcher]);

  const refresh = useCallback(() => poll.current?.refresh(), []);
  return { ...state, live, pause: () => setLive(false), resume: () => setLive(true), refresh };
}
