import { assertNever, type ProviderKindName } from './providerKinds';
import { THEME_PALETTE } from '@/shared/layout/theme';

/** Trimmed text beginning with either PostgreSQL scheme. */
export function isPostgresConnectionString(text: string): boolean {
  const t = text.trim();
  return t.startsWith('postgres://') || t.startsWith('postgresql://');
}

/** The database named in a MongoDB URI's path ("…/shop?x=1" → "shop"), else null. */
export function mongoDatabaseFromUri(uri: string): string | null {
  try {
    const web = uri.replace('mongodb+srv://', 'https://').replace('mongodb://', 'https://');
    const path = new URL(web).pathname.replace(/^\//, '').split('?')[0];
    return path ? decodeURIComponent(path) : null;
  } catch {
    return null;
  }
}

export interface ServiceAccount {
  project_id: string;
  client_email: string;
  private_key: string;
  [field: string]: unknown;
}

export type ServiceAccountParse =
  | { account: null; error: null }
  | { account: null; error: string }
  | { account: ServiceAccount; error: null };

export const SERVICE_ACCOUNT_INVALID_JSON = 'Invalid JSON format';
export const SERVICE_ACCOUNT_MISSING =
  'Missing required fields: project_id, client_email, or private_key';

/** Reads the pasted service account: blank → nothing, else an accepted account or an error. */
export function parseServiceAccount(text: string): ServiceAccountParse {
  if (!text.trim()) return { account: null, error: null };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { account: null, error: SERVICE_ACCOUNT_INVALID_JSON };
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { account: null, error: SERVICE_ACCOUNT_MISSING };
  }
  const o = value as Record<string, unknown>;
  if (!o.project_id || !o.client_email || !o.private_key) {
    return { account: null, error: SERVICE_ACCOUNT_MISSING };
  }
  return { account: o as ServiceAccount, error: null };
}

/** The palette entry used by the fewest projects; ties go to the earlier entry. */
export function pickThemeColor(used: readonly (string | null | undefined)[]): string {
  const counts = new Map<string, number>(THEME_PALETTE.map((t) => [t.name, 0]));
  for (const name of used) {
    if (name && counts.has(name)) counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  let best = THEME_PALETTE[0].name;
  for (const t of THEME_PALETTE) {
    if ((counts.get(t.name) ?? 0) < (counts.get(best) ?? 0)) best = t.name;
  }
  return best;
}

/** The engine family a new project of this kind gets. */
export function dbTypeFor(kind: ProviderKindName): string {
  switch (kind) {
    case 'firebase':
      return 'firestore';
    case 'mongodb':
      return 'mongodb';
    case 'mysql':
      return 'mysql';
    case 'supabase':
    case 'neon':
    case 'custom_postgres':
      return 'postgres';
    default:
      return assertNever(kind);
  }
}

/** The MySQL port field as a whole number, 3306 when empty or not a number. */
export function mysqlPort(field: string): number {
  const n = Number.parseInt(field, 10);
  return Number.isFinite(n) ? n : 3306;
}

/** The id of the create answer's project (an object, or a list holding it first). */
export function createdProjectId(project: unknown): string | null {
  const p = Array.isArray(project) ? project[0] : project;
  if (p && typeof p === 'object' && typeof (p as { id?: unknown }).id === 'string') {
    return (p as { id: string }).id;
  }
  return null;
}

export interface WizardValues {
  provider: ProviderKindName;
  connectionString: string;
  mongoUri: string;
  mongoDatabase: string;
  mysqlHost: string;
  mysqlUser: string;
  mysqlDatabase: string;
  serviceAccount: ServiceAccount | null;
}

// The texts a connection detail is refused with, wherever it is entered.
export const CONNECTION_STRING_REQUIRED =
  'Connection string is required for Neon / Custom Postgres';
export const CONNECTION_STRING_SCHEME =
  'Connection string must start with postgres:// or postgresql://';
export const MONGO_URI_REQUIRED = 'MongoDB URI is required';
export const MONGO_URI_SCHEME = 'MongoDB URI must start with mongodb:// or mongodb+srv://';
export const MONGO_DATABASE_MISSING =
  'Could not detect a database name. Please include a database in your connection string (e.g. mongodb+srv://...cluster/myDatabase) or select one after fetching.';
export const MYSQL_FIELDS_REQUIRED = 'Host, user, and database are required for MySQL';
export const SERVICE_ACCOUNT_REQUIRED = 'Please paste a valid Firebase service account JSON';

/** A PostgreSQL connection string's problem, or null. */
export function connectionStringProblem(text: string): string | null {
  if (!text.trim()) return CONNECTION_STRING_REQUIRED;
  if (!isPostgresConnectionString(text)) return CONNECTION_STRING_SCHEME;
  return null;
}

/** A MongoDB URI's problem (and that of the database it works in), or null. */
export function mongoUriProblem(uri: string, database: string): string | null {
  if (!uri.trim()) return MONGO_URI_REQUIRED;
  if (!uri.trim().startsWith('mongodb')) return MONGO_URI_SCHEME;
  if (!database && !mongoDatabaseFromUri(uri)) return MONGO_DATABASE_MISSING;
  return null;
}

export function mysqlFieldsProblem(host: string, user: string, database: string): string | null {
  return !host.trim() || !user.trim() || !database.trim() ? MYSQL_FIELDS_REQUIRED : null;
}

/** The first submit check that fails, or null. */
export function submitError(v: WizardValues): string | null {
  const postgres = v.provider === 'neon' || v.provider === 'custom_postgres';
  if (postgres) {
    const problem = connectionStringProblem(v.connectionString);
    if (problem) return problem;
  }
  if (v.provider === 'mongodb') {
    const problem = mongoUriProblem(v.mongoUri, v.mongoDatabase);
    if (problem) return problem;
  }
  if (v.provider === 'mysql') {
    const problem = mysqlFieldsProblem(v.mysqlHost, v.mysqlUser, v.mysqlDatabase);
    if (problem) return problem;
  }
  if (v.provider === 'firebase' && !v.serviceAccount) return SERVICE_ACCOUNT_REQUIRED;
  return null;
}
