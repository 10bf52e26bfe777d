const DETAIL_LABELS: Record<string, string> = {
  supabase: 'Supabase (PostgreSQL)',
  neon: 'Neon (PostgreSQL)',
  custom_postgres: 'PostgreSQL',
  mysql: 'MySQL',
  firebase: 'Firebase (Firestore)',
  mongodb: 'MongoDB',
};

const BADGE_CLASSES: Record<string, string> = {
  supabase: 'border-emerald-500/40 bg-emerald-500/10 text-emerald-700',
  neon: 'border-cyan-500/40 bg-cyan-500/10 text-cyan-700',
  custom_postgres: 'border-blue-500/40 bg-blue-500/10 text-blue-700',
  mysql: 'border-orange-500/40 bg-orange-500/10 text-orange-700',
  firebase: 'border-amber-500/40 bg-amber-500/10 text-amber-700',
  mongodb: 'border-green-500/40 bg-green-500/10 text-green-700',
};

/** The detail page's name of a provider kind; an unknown kind is shown as is. */
export function providerDetailLabel(kind: string): string {
  return DETAIL_LABELS[kind] ?? kind;
}

export function providerBadgeClass(kind: string): string {
  return BADGE_CLASSES[kind] ?? 'border-border bg-muted text-muted-foreground';
}

/** Names of the figures that differ by provider. */
export function countLabel(kind: string): 'Collections' | 'Tables' {
  return kind === 'firebase' || kind === 'mongodb' ? 'Collections' : 'Tables';
}

/** Percentage of a bar, kept within 0 to 100. */
export function barPercent(value: number, of: number): number {
  if (!Number.isFinite(value) || of <= 0) return 0;
  return Math.min(100, Math.max(0, (value / of) * 100));
}
