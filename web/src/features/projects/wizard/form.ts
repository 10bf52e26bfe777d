import type { CreateProjectValues } from '../hooks';
import { assertNever, type ProviderKindName } from '../providerKinds';
import {
  dbTypeFor,
  mongoDatabaseFromUri,
  mysqlPort,
  submitError,
  type ServiceAccount,
} from '../rules';

/** Everything typed into the wizard. Kept across provider changes, like the fields themselves. */
export interface ConnectionForm {
  name: string;
  supabaseUrl: string;
  anonKey: string;
  serviceRoleKey: string;
  managementKey: string;
  neonApiKey: string;
  neonProjectId: string;
  connectionString: string;
  accountText: string;
  mongoUri: string;
  mongoDatabase: string;
  /** The database came from the URI's path, so editing the URI may take it away again. */
  mongoDetected: boolean;
  mongoDatabases: string[];
  mysqlHost: string;
  mysqlPortText: string;
  mysqlUser: string;
  mysqlPassword: string;
  mysqlDatabase: string;
  mysqlDatabases: string[];
}

export const EMPTY_FORM: ConnectionForm = {
  name: '',
  supabaseUrl: '',
  anonKey: '',
  serviceRoleKey: '',
  managementKey: '',
  neonApiKey: '',
  neonProjectId: '',
  connectionString: '',
  accountText: '',
  mongoUri: '',
  mongoDatabase: '',
  mongoDetected: false,
  mongoDatabases: [],
  mysqlHost: '',
  mysqlPortText: '3306',
  mysqlUser: '',
  mysqlPassword: '',
  mysqlDatabase: '',
  mysqlDatabases: [],
};

export type UpdateForm = (patch: Partial<ConnectionForm>) => void;

/** The MySQL connection details as the proxy takes them, for `database`. */
export function mysqlDetails(form: ConnectionForm, database: string) {
  return {
    host: form.mysqlHost,
    port: mysqlPort(form.mysqlPortText),
    user: form.mysqlUser,
    password: form.mysqlPassword,
    database,
  };
}

/** Why the form cannot be submitted for `provider`, or null. */
export function formProblem(
  provider: ProviderKindName,
  form: ConnectionForm,
  account: ServiceAccount | null,
): string | null {
  return submitError({
    provider,
    connectionString: form.connectionString,
    mongoUri: form.mongoUri,
    mongoDatabase: form.mongoDatabase,
    mysqlHost: form.mysqlHost,
    mysqlUser: form.mysqlUser,
    mysqlDatabase: form.mysqlDatabase,
    serviceAccount: account,
  });
}

/** The new project's values: the chosen provider's credentials and any optional keys typed. */
export function projectValues(
  provider: ProviderKindName,
  form: ConnectionForm,
  account: ServiceAccount | null,
): CreateProjectValues {
  const values: CreateProjectValues = {
    name: form.name,
    db_provider: provider,
    db_type: dbTypeFor(provider),
  };
  if (form.managementKey) values.management_api_key = form.managementKey;
  if (form.neonApiKey) values.neon_api_key = form.neonApiKey;
  if (form.neonProjectId) values.neon_project_id = form.neonProjectId;
  return Object.assign(values, credentialsOf(provider, form, account));
}

/** The credentials the chosen provider needs, from what was typed. */
function credentialsOf(
  provider: ProviderKindName,
  form: ConnectionForm,
  account: ServiceAccount | null,
): Partial<CreateProjectValues> {
  switch (provider) {
    case 'supabase':
      return {
        supabase_url: form.supabaseUrl,
        anon_key: form.anonKey,
        service_role_key: form.serviceRoleKey,
      };
    case 'neon':
    case 'custom_postgres':
      return { connection_string: form.connectionString };
    case 'firebase':
      return account
        ? { firebase_service_account: account, firebase_project_id: account.project_id }
        : {};
    case 'mongodb':
      return {
        mongodb_uri: form.mongoUri,
        mongodb_database: form.mongoDatabase || mongoDatabaseFromUri(form.mongoUri) || '',
      };
    case 'mysql':
      return {
        mysql_host: form.mysqlHost,
        mysql_port: mysqlPort(form.mysqlPortText),
        mysql_user: form.mysqlUser,
        mysql_password: form.mysqlPassword,
        mysql_database: form.mysqlDatabase,
      };
    default:
      return assertNever(provider);
  }
}
