import { QueryClient } from '@tanstack/react-query';

/** Delay before retry number n (counted from 0): 1 s, 2 s, … at most 10 s. */
export function retryDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 10_000);
}

export const QUERY_DEFAULTS = {
  retry: 2,
  retryDelay,
  staleTime: 5 * 60 * 1000,
  gcTime: 30 * 60 * 1000,
  // Switching windows must not re-read everything; a returning network should.
  refetchOnWindowFocus: false,
  refetchOnReconnect: true,
} as const;

export function createQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: { queries: { ...QUERY_DEFAULTS } } });
}
