import type { ProjectConnection } from '../data';

/** A project connection with nothing stored: every descriptor empty, every secret absent. */
export const EMPTY_CONNECTION: ProjectConnection = {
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
};
