import type { ProjectConnection } from '../data';
import { hasServiceAccount } from '../data';

/**
 * One row of the credentials card. Secrets are only ever known as stored or not: their row
 * shows the mask and offers no copy. Plain descriptors carry their value for copying.
 */
export interface CredentialRow {
  label: string;
  /** The value to copy; absent for a secret. */
  copyValue?: string;
}

export interface CredentialWarning {
  title: string;
  text: string;
  consoleLink?: boolean;
}

export interface CredentialView {
  warning: CredentialWarning | null;
  rows: CredentialRow[];
  /** Firebase: a stored service account is shown as a masked skeleton. */
  serviceAccount: boolean;
}

function plain(label: string, value: string | number | null | undefined): CredentialRow[] {
  if (value === null || value === undefined || value === '') return [];
  return [{ label, copyValue: String(value) }];
}

function secret(label: string, stored: boolean | null | undefined): CredentialRow[] {
  return stored ? [{ label }] : [];
}

export function credentialView(
  kind: string | null | undefined,
  c: ProjectConnection | null | undefined,
): CredentialView {
  const none: CredentialView = { warning: null, rows: [], serviceAccount: false };
  if (!c) return none;
  switch (kind || 'supabase') {
    case 'supabase':
      return {
        ...none,
        rows: [
          ...plain('Project URL', c.supabase_url),
          ...secret('Anon Public Key', c.has_anon_key),
          ...secret('Service Role Key', c.has_service_role_key),
          ...secret('Management API Token', c.has_management_api_key),
        ],
      };
    case 'neon':
    case 'custom_postgres':
      return {
        ...none,
        warning: c.has_connection_string
          ? null
          : {
              title: 'Connection string required',
              text: 'Add your connection string to enable database browsing and dashboard functionality.',
            },
        rows: [
          ...secret('Connection String', c.has_connection_string),
          ...(kind === 'neon'
            ? [
                ...plain('Neon Project ID', c.neon_project_id),
                ...secret('Neon API Key', c.has_neon_api_key),
              ]
            : []),
        ],
      };
    case 'firebase': {
      const stored = hasServiceAccount(c);
      return {
        warning: stored
          ? null
          : {
              title: 'Service account required',
              text: ' → Project Settings → Service Accounts to generate and copy a JSON key to activate your project functionalities.',
              consoleLink: true,
            },
        rows: [
          ...plain('Firebase Project ID', c.firebase_project_id),
          ...plain('Database ID', c.firebase_database_id),
        ],
        serviceAccount: stored,
      };
    }
    case 'mongodb':
      return {
        ...none,
        warning:
          c.has_mongodb_uri && c.mongodb_database
            ? null
            : {
                title: 'Configuration Incomplete',
                text: 'Link your MongoDB URI and Database Name to begin reading collections.',
              },
        rows: [
          ...secret('Connection URI', c.has_mongodb_uri),
          ...plain('Database Name', c.mongodb_database),
          ...secret('API Key', c.has_mongodb_api_key),
        ],
      };
    case 'mysql':
      return {
        ...none,
        warning:
          c.mysql_host && c.mysql_user && c.mysql_database
            ? null
            : {
                title: 'MySQL Missing Config',
                text: 'Fully configure Host, User, Password, and Database Name.',
              },
        rows: [
          ...plain('Host', c.mysql_host),
          ...plain('Port', c.mysql_port),
          ...plain('Username', c.mysql_user),
          ...secret('Password', c.has_mysql_password),
          ...plain('Database', c.mysql_database),
        ],
      };
    default:
      return none;
  }
}

/** "custom_postgres" → "Custom Postgres": the first underscore a space, words capitalised. */
export function providerTitle(kind: string | null | undefined): string {
  return (kind || 'supabase')
    .replace('_', ' ')
    .replace(/(^|\s)(\S)/g, (_m, space: string, letter: string) => space + letter.toUpperCase());
}
