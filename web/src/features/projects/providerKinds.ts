export interface ProviderKind {
  kind: string;
  label: string;
  logo: string | null;
  badge: string;
  badgeColor: 'emerald' | 'blue' | 'orange' | 'green';
}

export const PROVIDER_KINDS: Readonly<Record<string, ProviderKind>> = Object.freeze({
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
} satisfies Record<string, ProviderKind>);

/** The kind's description; a missing kind is `supabase`, an unknown one is its own label. */
export function providerKind(kind: string | null | undefined): ProviderKind {
  const k = kind || 'supabase';
  return PROVIDER_KINDS[k] ?? { kind: k, label: k, logo: null, badge: k, badgeColor: 'blue' };
}

export const BADGE_CLASSES: Record<ProviderKind['badgeColor'], string> = {
  emerald: 'bg-emerald-500/15 text-emerald-600 border-emerald-500/30',
  blue: 'bg-blue-500/15 text-blue-600 border-blue-500/30',
  orange: 'bg-orange-500/15 text-orange-600 border-orange-500/30',
  green: 'bg-green-500/15 text-green-600 border-green-500/30',
};
