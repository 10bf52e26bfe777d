import { describe, expect, it } from 'vitest';
import type { ProviderKindName } from '../providerKinds';
import { EMPTY_FORM, projectValues, type ConnectionForm } from './form';

// Every field filled, as after a user tried several providers before choosing one.
const TYPED: ConnectionForm = {
  ...EMPTY_FORM,
  name: 'Shop',
  supabaseUrl: 'https://abc.supabase.co',
  anonKey: 'anon',
  serviceRoleKey: 'service',
  connectionString: 'postgres://u:p@h/db',
  accountText: '{}',
  mongoUri: 'mongodb://u:p@h:27017/orders',
  mysqlHost: 'db.local',
  mysqlPortText: 'x',
  mysqlUser: 'root',
  mysqlPassword: 'pw',
  mysqlDatabase: 'shop',
};
const ACCOUNT = { project_id: 'fb-1', client_email: 'a@b.c', private_key: 'k' };

describe('projectValues', () => {
  it.each([
    [
      'supabase',
      {
        db_type: 'postgres',
        supabase_url: 'https://abc.supabase.co',
        anon_key: 'anon',
        service_role_key: 'service',
      },
    ],
    ['neon', { db_type: 'postgres', connection_string: 'postgres://u:p@h/db' }],
    ['custom_postgres', { db_type: 'postgres', connection_string: 'postgres://u:p@h/db' }],
    [
      'firebase',
      { db_type: 'firestore', firebase_service_account: ACCOUNT, firebase_project_id: 'fb-1' },
    ],
    [
      'mongodb',
      // The database named in the URI stands in for one never picked from the list.
      {
        db_type: 'mongodb',
        mongodb_uri: 'mongodb://u:p@h:27017/orders',
        mongodb_database: 'orders',
      },
    ],
    [
      'mysql',
      {
        db_type: 'mysql',
        mysql_host: 'db.local',
        mysql_port: 3306,
        mysql_user: 'root',
        mysql_password: 'pw',
        mysql_database: 'shop',
      },
    ],
  ])('%s sends only its own credentials', (provider, expected) => {
    expect(projectValues(provider as ProviderKindName, TYPED, ACCOUNT)).toEqual({
      name: 'Shop',
      db_provider: provider,
      ...expected,
    });
  });

  it('adds the optional keys only when typed, and prefers a picked Mongo database', () => {
    const form = {
      ...TYPED,
      managementKey: 'sbp_1',
      neonApiKey: 'napi_1',
      neonProjectId: 'ep-1',
      mongoDatabase: 'picked',
    };
    expect(projectValues('mongodb', form, null)).toMatchObject({
      management_api_key: 'sbp_1',
      neon_api_key: 'napi_1',
      neon_project_id: 'ep-1',
      mongodb_database: 'picked',
    });
    expect(projectValues('neon', { ...form, neonApiKey: '' }, null)).not.toHaveProperty(
      'neon_api_key',
    );
  });
});
