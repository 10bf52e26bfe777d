import { knownProviderKind, type ProviderKindName } from '@/features/projects/providerKinds';

export const SQL_KINDS = [
  'supabase',
  'neon',
  'custom_postgres',
] as const satisfies readonly ProviderKindName[];

export type NavIcon =
  | 'overview'
  | 'finance'
  | 'console'
  | 'tables'
  | 'schema'
  | 'users'
  | 'auth'
  | 'collection'
  | 'user360'
  | 'storage'
  | 'notifications'
  | 'logs'
  | 'monitoring'
  | 'cron'
  | 'sync'
  | 'backups'
  | 'migrations'
  | 'collaboration'
  | 'ai'
  | 'resources'
  | 'functions'
  | 'settings';

export interface ProjectNavEntry {
  label: string;
  /** Path under /project/:id ("" is the overview). */
  path: string;
  icon: NavIcon;
  kinds: readonly ProviderKindName[] | 'all';
}

const SUPABASE: readonly ProviderKindName[] = ['supabase'];
const SQL: readonly ProviderKindName[] = SQL_KINDS;

export const PROJECT_NAV: readonly ProjectNavEntry[] = [
  { label: 'Overview', path: '', icon: 'overview', kinds: 'all' },
  { label: 'Finance', path: '/finance', icon: 'finance', kinds: SUPABASE },
  { label: 'Query Console', path: '/query', icon: 'console', kinds: SQL },
  { label: 'Tables', path: '/mysql', icon: 'tables', kinds: ['mysql'] },
  { label: 'Schema', path: '/schema', icon: 'schema', kinds: SQL },
  { label: 'Users', path: '/users', icon: 'users', kinds: SUPABASE },
  { label: 'Auth Users', path: '/firebase-auth', icon: 'auth', kinds: ['firebase'] },
  {
    label: 'Create Collection',
    path: '/firebase-create-collection',
    icon: 'collection',
    kinds: ['firebase'],
  },
  { label: 'User 360', path: '/user360', icon: 'user360', kinds: SUPABASE },
  { label: 'Storage', path: '/storage', icon: 'storage', kinds: SUPABASE },
  { label: 'Notifications', path: '/notifications', icon: 'notifications', kinds: 'all' },
  { label: 'Logs', path: '/logs', icon: 'logs', kinds: SUPABASE },
  { label: 'Monitoring', path: '/monitoring', icon: 'monitoring', kinds: SUPABASE },
  { label: 'Cron', path: '/cron', icon: 'cron', kinds: SQL },
  { label: 'Sync', path: '/sync', icon: 'sync', kinds: SQL },
  { label: 'Backups', path: '/backups', icon: 'backups', kinds: SUPABASE },
  { label: 'Migrations', path: '/migrations', icon: 'migrations', kinds: SQL },
  { label: 'Collaboration', path: '/collaboration', icon: 'collaboration', kinds: SUPABASE },
  { label: 'AI', path: '/ai', icon: 'ai', kinds: [...SQL, 'firebase'] },
  { label: 'Create Resources', path: '/create-resources', icon: 'resources', kinds: SQL },
  { label: 'Edge Functions', path: '/functions', icon: 'functions', kinds: SUPABASE },
  { label: 'Settings', path: '/settings', icon: 'settings', kinds: 'all' },
];

/** The navigation entries shown for a provider kind, in order. */
export function navEntriesFor(kind: string | null | undefined): ProjectNavEntry[] {
  const k = knownProviderKind(kind);
  return PROJECT_NAV.filter(
    (entry) => entry.kinds === 'all' || (k !== null && entry.kinds.includes(k)),
  );
}

/** "Notifications (3)" with unread notifications, else "Notifications". */
export function notificationsLabel(unread: number | null | undefined): string {
  return typeof unread === 'number' && unread > 0 ? `Notifications (${unread})` : 'Notifications';
}

export interface ProjectKindFlags {
  isFirebase: boolean;
  isMongo: boolean;
  isMysql: boolean;
  /** Neon or a plain PostgreSQL server. */
  isNeonOrPostgres: boolean;
}

export function kindFlags(kind: string | null | undefined): ProjectKindFlags {
  return {
    isFirebase: kind === 'firebase',
    isMongo: kind === 'mongodb',
    isMysql: kind === 'mysql',
    isNeonOrPostgres: kind === 'neon' || kind === 'custom_postgres',
  };
}
