import { highlightParts } from './highlight';

/** The text cut at `limit`, with the first occurrence of the term marked. */
export function Highlighted({ text, term, limit }: { text: string; term: string; limit: number }) {
  const { before, match, after } = highlightParts(text, term, limit);
  return (
    <span className="break-all">
      {before}
      {match !== '' && <mark className="bg-primary/15 font-bold text-primary">{match}</mark>}
      {after}
    </span>
  );
}
