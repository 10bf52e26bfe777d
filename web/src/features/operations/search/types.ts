/** One row of one table that holds the term in `column`. */
export interface SearchMatch {
  table: string;
  column: string;
  value: string;
  row: Record<string, unknown>;
}

/** What one project's search found. */
export interface ProjectSearchResult {
  project_id: string;
  project_name: string;
  provider: string;
  theme_color: string;
  error?: string;
  searched: boolean;
  matches: SearchMatch[];
}

/** The answer of `cross-db-search`. */
export interface SearchAnswer {
  term: string;
  total_matches: number;
  projects_total: number;
  projects_searched: number;
  results: ProjectSearchResult[];
  error?: string;
}
