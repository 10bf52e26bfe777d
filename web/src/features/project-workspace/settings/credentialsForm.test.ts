import { describe, expect, it } from 'vitest';
import type { ProjectConnection } from '../data';
import {
  NOTHING_TO_UPDATE,
  credentialsUpdate,
  initialCredentialsForm,
  type CredentialsForm,
} from './credentialsForm';
import { EMPTY_CONNECTION } from './connectionFixture';

const NONE = EMPTY_CONNECTION;

const MYSQL: ProjectConnection = {
  ...NONE,
  mysql_host: 'db.local',
  mysql_port: 3306,
  mysql_user: 'shop',
  mysql_database: 'shop',
  has_mysql_password: true,
};
const NEON: ProjectConnection = { ...NONE, has_connection_string: true, neon_project_id: 'ep-1' };
const MONGO: ProjectConnection = { ...NONE, has_mongodb_uri: true, mongodb_database: 'shop' };

function form(stored: ProjectConnection, patch: Partial<CredentialsForm>): CredentialsForm {
  return { ...initialCredentialsForm(stored), ...patch };
}

describe('the "Update credentials" form', () => {
  it.each([
    ['neon', NEON, {}, NOTHING_TO_UPDATE],
    [
      'neon',
      NEON,
      { connectionString: 'mysql://x@h/db' },
      'Connection string must start with postgres:// or postgresql://',
    ],
    [
      'custom_postgres',
      NONE,
      { connectionString: '  ' },
      'Connection string is required for Neon / Custom Postgres',
    ],
    ['mysql', MYSQL, { mysqlHost: ' ' }, 'Host, user, and database are required for MySQL'],
    [
      'mongodb',
      MONGO,
      { mongoUri: 'http://x' },
      'MongoDB URI must start with mongodb:// or mongodb+srv://',
    ],
    [
      'mongodb',
      MONGO,
      { mongoUri: 'mongodb://h', mongoDatabase: '' },
      expect.stringMatching(/^Could not detect a database name/),
    ],
    [
      'firebase',
      NONE,
      { accountText: '{"project_id":"p"}' },
      'Please paste a valid Firebase service account JSON',
    ],
    [
      'supabase',
      NONE,
      { supabaseUrl: 'http://x.supabase.co' },
      'Supabase project URL must start with https://',
    ],
  ])('%s refuses %j with the wizard text', (kind, stored, patch, error) => {
    expect(credentialsUpdate(kind, form(stored, patch), stored)).toEqual({ error });
  });

  it.each([
    // Only what was typed goes; an empty secret keeps the stored one.
    ['neon', NEON, { neonApiKey: ' napi_1 ' }, { neon_api_key: 'napi_1' }],
    [
      'custom_postgres',
      NEON,
      { connectionString: ' postgresql://u:p@h/db ' },
      { connection_string: 'postgresql://u:p@h/db' },
    ],
    // MySQL is tested as a whole set, so the descriptors go with a new password.
    [
      'mysql',
      MYSQL,
      { mysqlPassword: 's3cret' },
      {
        mysql_host: 'db.local',
        mysql_port: 3306,
        mysql_user: 'shop',
        mysql_database: 'shop',
        mysql_password: 's3cret',
      },
    ],
    [
      'mysql',
      MYSQL,
      { mysqlPortText: '3307' },
      { mysql_host: 'db.local', mysql_port: 3307, mysql_user: 'shop', mysql_database: 'shop' },
    ],
    [
      'mongodb',
      MONGO,
      { mongoUri: 'mongodb+srv://u:p@c/shop2?x=1', mongoDatabase: '' },
      { mongodb_uri: 'mongodb+srv://u:p@c/shop2?x=1', mongodb_database: 'shop2' },
    ],
    ['mongodb', MONGO, { mongoApiKey: 'k' }, { mongodb_api_key: 'k' }],
    [
      'firebase',
      NONE,
      { accountText: '{"project_id":"p","client_email":"e","private_key":"k"}' },
      {
        firebase_service_account: { project_id: 'p', client_email: 'e', private_key: 'k' },
        firebase_project_id: 'p',
      },
    ],
  ])('%s sends %j as %j', (kind, stored, patch, credentials) => {
    expect(credentialsUpdate(kind, form(stored, patch), stored)).toEqual({ credentials });
  });
});
