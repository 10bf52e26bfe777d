/** Paging through page tokens: the tokens known so far and where the user is. */
export interface TokenPaging {
  tokens: (string | null)[];
  index: number;
}

export const FIRST_PAGE: TokenPaging = { tokens: [null], index: 0 };

/** Learns the next page's token, only while the user is on the last known page. */
export function learnNextToken(paging: TokenPaging, next: string | null | undefined): TokenPaging {
  if (!next || paging.index !== paging.tokens.length - 1) return paging;
  return { ...paging, tokens: [...paging.tokens, next] };
}

export function canGoNext(next: string | null | undefined): boolean {
  return Boolean(next);
}

export function goNext(paging: TokenPaging): TokenPaging {
  return paging.index + 1 < paging.tokens.length ? { ...paging, index: paging.index + 1 } : paging;
}

export function goPrevious(paging: TokenPaging): TokenPaging {
  return paging.index > 0 ? { ...paging, index: paging.index - 1 } : paging;
}

/** The pager shows only when there is somewhere to go: a next token or an earlier page. */
export function hasOtherPages(paging: TokenPaging, next: string | null | undefined): boolean {
  return canGoNext(next) || paging.index > 0;
}
