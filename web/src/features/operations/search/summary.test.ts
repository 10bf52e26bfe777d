import { describe, expect, it } from 'vitest';
import { columnIconKind } from './columnIcon';
import { durationText, matchTableHref, matchWord, projectWord, shownGroups } from './summary';
import type { ProjectSearchResult, SearchAnswer } from './types';

describe('columnIconKind', () => {
  it.each([
    ['email', 'email'],
    ['user_email', 'email'],
    ['UserName', 'person'],
    ['display_label', 'person'],
    ['full_name', 'person'],
    ['order_id', 'key'],
    ['UUID', 'key'],
    ['guid', 'key'],
    ['status', 'field'],
  ])('%s → %s', (column, kind) => {
    expect(columnIconKind(column)).toBe(kind);
  });
});

describe('plurals and texts', () => {
  it.each([
    [0, ' matches', 'projects'],
    [1, ' match', 'project'],
    [2, ' matches', 'projects'],
  ])('%i', (count, match, project) => {
    expect(matchWord(count)).toBe(match);
    expect(projectWord(count)).toBe(project);
  });

  it('shows the duration in seconds with one decimal', () => {
    expect(durationText(1234)).toBe('1.2s');
    expect(durationText(40)).toBe('0.0s');
  });

  it('encodes the table segment of the table route', () => {
    expect(matchTableHref('p1', 'order items')).toBe('/project/p1/table/order%20items');
    expect(matchTableHref('p1', 'a/b?c')).toBe('/project/p1/table/a%2Fb%3Fc');
  });
});

describe('shownGroups', () => {
  const result = (id: string, matches: number, error?: string): ProjectSearchResult => ({
    project_id: id,
    project_name: id,
    provider: 'Neon',
    theme_color: 'blue',
    searched: error === undefined,
    error,
    matches: Array.from({ length: matches }, () => ({
      table: 't',
      column: 'c',
      value: 'v',
      row: {},
    })),
  });

  it('keeps projects with matches in the order received, failed ones included', () => {
    const answer: SearchAnswer = {
      term: 'v',
      total_matches: 3,
      projects_total: 4,
      projects_searched: 3,
      results: [result('b', 1), result('a', 0), result('c', 2, 'Timed out'), result('d', 0)],
    };
    expect(shownGroups(answer).map((r) => r.project_id)).toEqual(['b', 'c']);
  });
});
