import { useEffect, useMemo, useState } from 'react';
import { fetchCrossDbSearch } from './data/crossDbSearch';
import { createSearchRunner, INITIAL_SEARCH_STATE, type SearchState } from './searchRunner';

/** The search state and its two operations; only the newest search changes the state. */
export function useCrossDbSearch() {
  const [state, setState] = useState<SearchState>(INITIAL_SEARCH_STATE);
  const runner = useMemo(
    () => createSearchRunner({ send: fetchCrossDbSearch, onChange: setState }),
    [],
  );
  useEffect(() => runner.dispose, [runner]);
  return { ...state, search: runner.search, clear: runner.clear };
}
