export interface RowLinkState {
  page: number;
  search?: string;
  searchColumn?: string | null;
  orderBy?: string | null;
  orderDir?: 'asc' | 'desc';
}

/**
 * The row page's address. It carries the search and the sort as well as the page, so the row
 * page reads the same page the user saw and the index names the same row.
 */
export function rowPageLink(
  projectId: string,
  table: string,
  index: number,
  state: RowLinkState,
): string {
  const query = new URLSearchParams({ page: String(state.page) });
  if (state.search) query.set('search', state.search);
  if (state.searchColumn) query.set('search_column', state.searchColumn);
  if (state.orderBy) {
    query.set('order_by', state.orderBy);
    query.set('order_dir', state.orderDir ?? 'desc');
  }
  return `/project/${projectId}/table/${encodeURIComponent(table)}/row/${index}?${query}`;
}

/** Reads the link's state back; unknown or malformed values fall back to the first page. */
export function readRowLink(params: URLSearchParams): Required<RowLinkState> {
  const page = Number.parseInt(params.get('page') ?? '0', 10);
  const dir = params.get('order_dir');
  return {
    page: Number.isFinite(page) && page >= 0 ? page : 0,
    search: params.get('search') ?? '',
    searchColumn: params.get('search_column'),
    orderBy: params.get('order_by'),
    orderDir: dir === 'asc' ? 'asc' : 'desc',
  };
}
