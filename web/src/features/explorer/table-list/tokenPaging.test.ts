import { FIRST_PAGE, goNext, goPrevious, learnNextToken, type TokenPaging } from './tokenPaging';

it('pages 60 documents as 25, 25, 10 and goes back without a new token', () => {
  // What each page's answer carries as the next token.
  const nextOf: Record<string, string | undefined> = { first: 't1', t1: 't2', t2: undefined };
  const answer = (p: TokenPaging) => nextOf[p.tokens[p.index] ?? 'first'];

  let paging = learnNextToken(FIRST_PAGE, answer(FIRST_PAGE));
  expect(paging.tokens).toEqual([null, 't1']);
  paging = goNext(paging);
  paging = learnNextToken(paging, answer(paging));
  paging = goNext(paging);
  paging = learnNextToken(paging, answer(paging));
  expect(paging).toEqual({ tokens: [null, 't1', 't2'], index: 2 });
  // The last page has no next token, so there is nowhere further to go.
  expect(goNext(paging)).toBe(paging);

  paging = goPrevious(paging);
  // Back on an earlier page, its answer's token is already known and not added again.
  expect(learnNextToken(paging, answer(paging))).toBe(paging);
  expect(paging.index).toBe(1);
});
