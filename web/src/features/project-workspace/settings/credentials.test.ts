import { describe, expect, it } from 'vitest';
import type { ProjectConnection } from '../data';
import { credentialView } from './credentials';

const base = {
  supabase_url: null,
  neon_project_id: null,
  firebase_project_id: null,
  firebase_database_id: null,
  mongodb_database: null,
  mysql_host: null,
  mysql_port: null,
  mysql_user: null,
  mysql_database: null,
  has_anon_key: false,
  has_service_role_key: false,
  has_management_api_key: false,
  has_connection_string: false,
  has_firebase_service_account: false,
  has_service_account: false,
  has_mongodb_uri: false,
  has_mysql_password: false,
  has_neon_api_key: false,
  has_mongodb_api_key: false,
} satisfies ProjectConnection;

describe('connection credential rows', () => {
  it.each([
    [
      'neon',
      { has_connection_string: true, neon_project_id: 'ep-1', has_neon_api_key: true },
      [
        { label: 'Connection String' },
        { label: 'Neon Project ID', copyValue: 'ep-1' },
        { label: 'Neon API Key' },
      ],
    ],
    ['neon', { has_connection_string: true }, [{ label: 'Connection String' }]],
    [
      'mongodb',
      { has_mongodb_uri: true, mongodb_database: 'shop', has_mongodb_api_key: true },
      [
        { label: 'Connection URI' },
        { label: 'Database Name', copyValue: 'shop' },
        { label: 'API Key' },
      ],
    ],
  ])('%s %j: secrets masked without a copy value', (kind, stored, rows) => {
    expect(credentialView(kind, { ...base, ...stored }).rows).toEqual(rows);
  });
});
