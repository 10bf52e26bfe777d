import { callProjectProxy } from '@/backend/proxies';
import type { SearchAnswer } from '../types';

/**
 * `cross-db-search` through the carrier project (the newest); the backend searches every
 * project of the caller whatever the carrier.
 */
export function fetchCrossDbSearch(
  term: string,
  carrierProjectId: string,
  signal?: AbortSignal,
): Promise<SearchAnswer> {
  return callProjectProxy<SearchAnswer>(
    { project_id: carrierProjectId, action: 'cross-db-search', payload: { term } },
    signal,
  );
}
