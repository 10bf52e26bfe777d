import {
  CONNECTION_STRING_SCHEME,
  MONGO_DATABASE_MISSING,
  SERVICE_ACCOUNT_REQUIRED,
  connectionStringProblem,
  mongoDatabaseFromUri,
  mongoUriProblem,
  mysqlFieldsProblem,
  mysqlPort,
  parseServiceAccount,
} from '@/features/projects/rules';
import { hasServiceAccount, type ProjectConnection } from '../data';

/** The fields of the "Update credentials" form; secrets start empty, descriptors as stored. */
export interface CredentialsForm {
  supabaseUrl: string;
  anonKey: string;
  serviceRoleKey: string;
  managementKey: string;
  connectionString: string;
  neonApiKey: string;
  neonProjectId: string;
  accountText: string;
  mongoUri: string;
  mongoDatabase: string;
  mongoApiKey: string;
  mysqlHost: string;
  mysqlPortText: string;
  mysqlUser: string;
  mysqlPassword: string;
  mysqlDatabase: string;
}

export const NOTHING_TO_UPDATE = 'Enter the connection details to update';
export const SUPABASE_URL_SCHEME = 'Supabase project URL must start with https://';

export function initialCredentialsForm(c: ProjectConnection | null | undefined): CredentialsForm {
  return {
    supabaseUrl: c?.supabase_url ?? '',
    anonKey: '',
    serviceRoleKey: '',
    managementKey: '',
    connectionString: '',
    neonApiKey: '',
    neonProjectId: c?.neon_project_id ?? '',
    accountText: '',
    mongoUri: '',
    mongoDatabase: c?.mongodb_database ?? '',
    mongoApiKey: '',
    mysqlHost: c?.mysql_host ?? '',
    mysqlPortText: c?.mysql_port ? String(c.mysql_port) : '3306',
    mysqlUser: c?.mysql_user ?? '',
    mysqlPassword: '',
    mysqlDatabase: c?.mysql_database ?? '',
  };
}

export type CredentialsUpdate =
  | { error: string; credentials?: undefined }
  | { error?: undefined; credentials: Record<string, unknown> };

/** Adds `value` under `key` when something was typed. */
function typed(out: Record<string, unknown>, key: string, value: string) {
  if (value.trim()) out[key] = value.trim();
}

/**
 * What the form sends: only what was typed or changed, so an empty secret keeps the stored one.
 * Refuses, with the add-project wizard's texts, what the wizard would refuse.
 */
export function credentialsUpdate(
  kind: string | null | undefined,
  form: CredentialsForm,
  stored: ProjectConnection | null | undefined,
): CredentialsUpdate {
  const out: Record<string, unknown> = {};
  switch (kind || 'supabase') {
    case 'supabase': {
      if (form.supabaseUrl.trim() && !form.supabaseUrl.trim().startsWith('https://'))
        return { error: SUPABASE_URL_SCHEME };
      if (form.connectionString.trim() && connectionStringProblem(form.connectionString))
        return { error: CONNECTION_STRING_SCHEME };
      if (form.supabaseUrl.trim() !== (stored?.supabase_url ?? ''))
        typed(out, 'supabase_url', form.supabaseUrl);
      typed(out, 'anon_key', form.anonKey);
      typed(out, 'service_role_key', form.serviceRoleKey);
      typed(out, 'management_api_key', form.managementKey);
      typed(out, 'connection_string', form.connectionString);
      break;
    }
    case 'neon':
    case 'custom_postgres': {
      if (form.connectionString.trim() || !stored?.has_connection_string) {
        const problem = connectionStringProblem(form.connectionString);
        if (problem) return { error: problem };
      }
      typed(out, 'connection_string', form.connectionString);
      if (kind === 'neon') {
        typed(out, 'neon_api_key', form.neonApiKey);
        if (form.neonProjectId.trim() !== (stored?.neon_project_id ?? ''))
          typed(out, 'neon_project_id', form.neonProjectId);
      }
      break;
    }
    case 'firebase': {
      if (form.accountText.trim() || !hasServiceAccount(stored)) {
        const parsed = parseServiceAccount(form.accountText);
        if (!parsed.account) return { error: SERVICE_ACCOUNT_REQUIRED };
        out.firebase_service_account = parsed.account;
        out.firebase_project_id = parsed.account.project_id;
      }
      break;
    }
    case 'mongodb': {
      const database = form.mongoDatabase.trim();
      if (form.mongoUri.trim() || !stored?.has_mongodb_uri) {
        const problem = mongoUriProblem(form.mongoUri, database);
        if (problem) return { error: problem };
        out.mongodb_uri = form.mongoUri.trim();
        out.mongodb_database = database || mongoDatabaseFromUri(form.mongoUri) || '';
      } else if (!database) {
        return { error: MONGO_DATABASE_MISSING };
      } else if (database !== (stored?.mongodb_database ?? '')) {
        out.mongodb_database = database;
      }
      typed(out, 'mongodb_api_key', form.mongoApiKey);
      break;
    }
    case 'mysql': {
      const problem = mysqlFieldsProblem(form.mysqlHost, form.mysqlUser, form.mysqlDatabase);
      if (problem) return { error: problem };
      const port = mysqlPort(form.mysqlPortText);
      const changed =
        form.mysqlHost.trim() !== (stored?.mysql_host ?? '') ||
        port !== (stored?.mysql_port ?? 3306) ||
        form.mysqlUser.trim() !== (stored?.mysql_user ?? '') ||
        form.mysqlDatabase.trim() !== (stored?.mysql_database ?? '');
      if (changed || form.mysqlPassword) {
        // The backend tests the whole set, so the descriptors always go along.
        Object.assign(out, {
          mysql_host: form.mysqlHost.trim(),
          mysql_port: port,
          mysql_user: form.mysqlUser.trim(),
          mysql_database: form.mysqlDatabase.trim(),
        });
        if (form.mysqlPassword) out.mysql_password = form.mysqlPassword;
      }
      break;
    }
    default:
      break;
  }
  if (Object.keys(out).length === 0) return { error: NOTHING_TO_UPDATE };
  return { credentials: out };
}
