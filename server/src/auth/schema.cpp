#include "auth/schema.hpp"

namespace varnel::auth {

const std::vector<store::Migration>& migrations() {
  static const std::vector<store::Migration> list = {
      {"auth_0001_accounts",
       R"sql(
CREATE TABLE auth_users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  password_hash TEXT,
  email_confirmed_at INTEGER,
  user_metadata TEXT NOT NULL DEFAULT '{}',
  app_metadata TEXT NOT NULL DEFAULT '{}',
  confirmation_sent_at INTEGER,
  recovery_sent_at INTEGER,
  last_sign_in_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX auth_users_email_key ON auth_users (lower(email));
CREATE TABLE auth_sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES auth_users (id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  refreshed_at INTEGER,
  revoked_at INTEGER,
  user_agent TEXT,
  ip TEXT
);
CREATE INDEX auth_sessions_user_idx ON auth_sessions (user_id);
CREATE TABLE auth_refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES auth_sessions (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES auth_users (id) ON DELETE CASCADE,
  parent TEXT,
  created_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE INDEX auth_refresh_tokens_session_idx ON auth_refresh_tokens (session_id);
CREATE TABLE auth_one_time_tokens (
  id TEXT PRIMARY KEY,
  user_id TEXT REFERENCES auth_users (id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  purpose TEXT NOT NULL CHECK (purpose IN ('signup', 'recovery', 'magiclink', 'email_change', 'email_code')),
  token_hash TEXT UNIQUE,
  code_hash TEXT,
  redirect_to TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);
CREATE INDEX auth_one_time_tokens_email_idx ON auth_one_time_tokens (email, purpose);
CREATE TABLE auth_email_proofs (
  email TEXT PRIMARY KEY,
  proven_until INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE mail_outbox (
  id TEXT PRIMARY KEY,
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  sent_at INTEGER,
  transport TEXT,
  error TEXT
);
CREATE INDEX mail_outbox_created_idx ON mail_outbox (created_at);
)sql",
       R"sql(
CREATE TABLE auth_users (
  id uuid PRIMARY KEY,
  email text NOT NULL,
  password_hash text,
  email_confirmed_at bigint,
  user_metadata jsonb NOT NULL DEFAULT '{}'::jsonb,
  app_metadata jsonb NOT NULL DEFAULT '{}'::jsonb,
  confirmation_sent_at bigint,
  recovery_sent_at bigint,
  last_sign_in_at bigint,
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL
);
CREATE UNIQUE INDEX auth_users_email_key ON auth_users (lower(email));
CREATE TABLE auth_sessions (
  id uuid PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth_users (id) ON DELETE CASCADE,
  created_at bigint NOT NULL,
  refreshed_at bigint,
  revoked_at bigint,
  user_agent text,
  ip text
);
CREATE INDEX auth_sessions_user_idx ON auth_sessions (user_id);
CREATE TABLE auth_refresh_tokens (
  token_hash text PRIMARY KEY,
  session_id uuid NOT NULL REFERENCES auth_sessions (id) ON DELETE CASCADE,
  user_id uuid NOT NULL REFERENCES auth_users (id) ON DELETE CASCADE,
  parent text,
  created_at bigint NOT NULL,
  revoked_at bigint
);
CREATE INDEX auth_refresh_tokens_session_idx ON auth_refresh_tokens (session_id);
CREATE TABLE auth_one_time_tokens (
  id uuid PRIMARY KEY,
  user_id uuid REFERENCES auth_users (id) ON DELETE CASCADE,
  email text NOT NULL,
  purpose text NOT NULL CHECK (purpose IN ('signup', 'recovery', 'magiclink', 'email_change', 'email_code')),
  token_hash text UNIQUE,
  code_hash text,
  redirect_to text,
  attempts integer NOT NULL DEFAULT 0,
  created_at bigint NOT NULL,
  expires_at bigint NOT NULL,
  used_at bigint
);
CREATE INDEX auth_one_time_tokens_email_idx ON auth_one_time_tokens (email, purpose);
CREATE TABLE auth_email_proofs (
  email text PRIMARY KEY,
  proven_until bigint NOT NULL,
  created_at bigint NOT NULL
);
CREATE TABLE mail_outbox (
  id uuid PRIMARY KEY,
  recipient text NOT NULL,
  subject text NOT NULL,
  body text NOT NULL,
  created_at bigint NOT NULL,
  sent_at bigint,
  transport text,
  error text
);
CREATE INDEX mail_outbox_created_idx ON mail_outbox (created_at);
)sql"},
  };
  return list;
}

}  // namespace varnel::auth
