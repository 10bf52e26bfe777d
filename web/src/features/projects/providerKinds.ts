/** Every platform a project can live on, as stored in `db_provider`. */
export const PROVIDER_KIND_NAMES = [
  'supabase',
  'neon',
  'custom_postgres',
  'firebase',
  'mongodb',
  'mysql',
] as const;

export type ProviderKindName = (typeof PROVIDER_KIND_NAMES)[number];

/**
 * The end of an exhaustive `switch` over a union: a case left out no longer compiles, and a
 * value from outside the union (bad stored data) fails loudly at run time.
 */
export function assertNever(value: never): never {
  throw new Error(`Unexpected value: ${String(value)}`);
}

export function isProviderKindName(value: unknown): value is ProviderKindName {
  return (PROVIDER_KIND_NAMES as readonly unknown[]).includes(value);
}

/** A stored `db_provider` as a known kind: none is `supabase`, an unknown name is null. */
export function knownProviderKind(kind: string | null | undefined): ProviderKindName | null {
  const k = kind || 'supabase';
  return isProviderKindName(k) ? k : null;
}

export interface ProviderKind {
  kind: string;
  label: string;
  logo: string | null;
  badge: string;
  badgeColor: 'emerald' | 'blue' | 'orange' | 'green';
}

export const PROVIDER_KINDS: Readonly<Record<ProviderKindName, ProviderKind>> = Object.freeze({
  supabase: {
    kind: 'supabase',
    label: 'Supabase',
    logo: '/supabase.png',
    badge: 'supabase',
    badgeColor: 'emerald',
  },
  neon: { kind: 'neon', label: 'Neon', logo: '/neon.png', badge: 'neon', badgeColor: 'blue' },
  custom_postgres: {
    kind: 'custom_postgres',
    label: 'PostgreSQL',
    logo: '/neon.png',
    badge: 'postgres',
    badgeColor: 'blue',
  },
  firebase: {
    kind: 'firebase',
    label: 'Firebase',
    logo: '/firebase.png',
    badge: 'firebase',
    badgeColor: 'orange',
  },
  mongodb: {
    kind: 'mongodb',
    label: 'MongoDB',
    logo: '/mongo.jpg',
    badge: 'mongodb',
    badgeColor: 'green',
  },
  mysql: { kind: 'mysql', label: 'MySQL', logo: '/msql.png', badge: 'mysql', badgeColor: 'blue' },
} satisfies Record<ProviderKindName, ProviderKind>);

/** The kind's description; a missing kind is `supabase`, an unknown one is its own label. */
export function providerKind(kind: string | null | undefined): ProviderKind {
  const known = knownProviderKind(kind);
  if (known) return PROVIDER_KINDS[known];
  const k = kind as string;
  return { kind: k, label: k, logo: null, badge: k, badgeColor: 'blue' };
}

export const BADGE_CLASSES: Record<ProviderKind['badgeColor'], string> = {
  emerald: 'bg-emerald-500/15 text-emerald-600 border-emerald-500/30',
  blue: 'bg-blue-500/15 text-blue-600 border-blue-500/30',
  orange: 'bg-orange-500/15 text-orange-600 border-orange-500/30',
  green: 'bg-green-500/15 text-green-600 border-green-500/30',
};
