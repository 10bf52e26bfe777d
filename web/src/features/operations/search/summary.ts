import type { ProjectSearchResult, SearchAnswer } from './types';

/** " match" for exactly one, " matches" otherwise (the leading space is part of the text). */
export function matchWord(count: number): string {
  return count === 1 ? ' match' : ' matches';
}

/** The groups shown: projects with at least one match, in the order received. */
export function shownGroups(answer: SearchAnswer): ProjectSearchResult[] {
  return answer.results.filter((result) => result.matches.length > 0);
}

/** The duration in seconds with one decimal, followed by "s". */
export function durationText(ms: number): string {
  return `${(ms / 1000).toFixed(1)}s`;
}

/** "… across 3 projects…" of the empty state: "project" with "s" unless exactly one. */
export function projectWord(count: number): string {
  return count === 1 ? 'project' : 'projects';
}

/** The table browser route of a match, the table name URL-encoded. */
export function matchTableHref(projectId: string, table: string): string {
  return `/project/${projectId}/table/${encodeURIComponent(table)}`;
}
