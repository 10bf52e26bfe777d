import type { Project } from '@/features/projects/hooks';
import type { ProviderKindName } from '@/features/projects/providerKinds';

export type PlatformFilter = 'all' | ProviderKindName;
export type SortOrder = 'newest' | 'oldest' | 'name';

export interface ProjectFilters {
  search: string;
  platform: PlatformFilter;
  sort: SortOrder;
}

export const DEFAULT_FILTERS: ProjectFilters = { search: '', platform: 'all', sort: 'newest' };

/** Tabs shown on wide windows. */
export const PLATFORM_TABS: ReadonlyArray<{ value: PlatformFilter; label: string }> = [
  { value: 'all', label: 'All' },
  { value: 'supabase', label: 'Supabase' },
  { value: 'neon', label: 'Neon' },
  { value: 'firebase', label: 'Firebase' },
  { value: 'mongodb', label: 'MongoDB' },
  { value: 'mysql', label: 'MySQL' },
  { value: 'custom_postgres', label: 'Postgres' },
];

/** Drop-down entries shown on narrow windows. */
export const PLATFORM_OPTIONS: ReadonlyArray<{ value: PlatformFilter; label: string }> = [
  { value: 'all', label: 'All Platforms' },
  { value: 'supabase', label: 'Supabase' },
  { value: 'neon', label: 'Neon' },
  { value: 'firebase', label: 'Firebase' },
  { value: 'mongodb', label: 'MongoDB' },
  { value: 'mysql', label: 'MySQL' },
  { value: 'custom_postgres', label: 'Custom Postgres' },
];

export const SORT_OPTIONS: ReadonlyArray<{ value: SortOrder; label: string }> = [
  { value: 'newest', label: 'Newest First' },
  { value: 'oldest', label: 'Oldest First' },
  { value: 'name', label: 'Name (A-Z)' },
];

export function isPlatformFilter(value: string): value is PlatformFilter {
  return PLATFORM_OPTIONS.some((o) => o.value === value);
}

export function isSortOrder(value: string): value is SortOrder {
  return SORT_OPTIONS.some((o) => o.value === value);
}

type Listed = Pick<Project, 'name' | 'db_provider' | 'created_at'>;

function time(value: string): number {
  const t = Date.parse(value);
  return Number.isNaN(t) ? 0 : t;
}

const collator = new Intl.Collator();

/**
 * The projects whose name holds the search text (any case) on the chosen platform, in the
 * chosen order. Works on the loaded list only; the input is not changed.
 */
export function visibleProjects<P extends Listed>(projects: readonly P[], filters: ProjectFilters) {
  const needle = filters.search.toLowerCase();
  const shown = projects.filter(
    (p) =>
      (p.name ?? '').toLowerCase().includes(needle) &&
      (filters.platform === 'all' || p.db_provider === filters.platform),
  );
  switch (filters.sort) {
    case 'oldest':
      return shown.sort((a, b) => time(a.created_at) - time(b.created_at));
    case 'name':
      return shown.sort((a, b) => collator.compare(a.name ?? '', b.name ?? ''));
    default:
      return shown.sort((a, b) => time(b.created_at) - time(a.created_at));
  }
}

export type EmptyState = 'no-projects' | 'no-results' | null;

/**
 * What the dashed card says when no card is visible: "no projects" only when the list loaded
 * and is empty; a failed (absent) list reads as "no results".
 */
export function emptyState(projects: readonly unknown[] | undefined, visible: number): EmptyState {
  if (visible > 0) return null;
  return projects && projects.length === 0 ? 'no-projects' : 'no-results';
}
