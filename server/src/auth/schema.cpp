#include "auth/schema.hpp"

#include <string_view>

#include "store/ddl.hpp"

namespace varnel::auth {
namespace {

// Ids are written by our own code (no generated default). The metadata columns hold JSON that
// only this module writes, so SQLite keeps them as plain text without a validity check.
constexpr std::string_view kAccounts = R"sql(
CREATE TABLE auth_users (
  id {uuid} PRIMARY KEY,
  email {text} NOT NULL,
  password_hash {text},
  email_confirmed_at {int},
  user_metadata {json_unchecked} NOT NULL DEFAULT '{}',
  app_metadata {json_unchecked} NOT NULL DEFAULT '{}',
  confirmation_sent_at {int},
  recovery_sent_at {int},
  last_sign_in_at {int},
  created_at {int} NOT NULL,
  updated_at {int} NOT NULL
);
CREATE UNIQUE INDEX auth_users_email_key ON auth_users (lower(email));
CREATE TABLE auth_sessions (
  id {uuid} PRIMARY KEY,
  user_id {uuid} NOT NULL REFERENCES auth_users (id) ON DELETE CASCADE,
  created_at {int} NOT NULL,
  refreshed_at {int},
  revoked_at {int},
  user_agent {text},
  ip {text}
);
CREATE INDEX auth_sessions_user_idx ON auth_sessions (user_id);
CREATE TABLE auth_refresh_tokens (
  token_hash {text} PRIMARY KEY,
  session_id {uuid} NOT NULL REFERENCES auth_sessions (id) ON DELETE CASCADE,
  user_id {uuid} NOT NULL REFERENCES auth_users (id) ON DELETE CASCADE,
  parent {text},
  created_at {int} NOT NULL,
  revoked_at {int}
);
CREATE INDEX auth_refresh_tokens_session_idx ON auth_refresh_tokens (session_id);
CREATE TABLE auth_one_time_tokens (
  id {uuid} PRIMARY KEY,
  user_id {uuid} REFERENCES auth_users (id) ON DELETE CASCADE,
  email {text} NOT NULL,
  purpose {text} NOT NULL CHECK (purpose IN ('signup', 'recovery', 'magiclink', 'email_change', 'email_code')),
  token_hash {text} UNIQUE,
  code_hash {text},
  redirect_to {text},
  attempts integer NOT NULL DEFAULT 0,
  created_at {int} NOT NULL,
  expires_at {int} NOT NULL,
  used_at {int}
);
CREATE INDEX auth_one_time_tokens_email_idx ON auth_one_time_tokens (email, purpose);
CREATE TABLE auth_email_proofs (
  email {text} PRIMARY KEY,
  proven_until {int} NOT NULL,
  created_at {int} NOT NULL
);
CREATE TABLE mail_outbox (
  id {uuid} PRIMARY KEY,
  recipient {text} NOT NULL,
  subject {text} NOT NULL,
  body {text} NOT NULL,
  created_at {int} NOT NULL,
  sent_at {int},
  transport {text},
  error {text}
);
CREATE INDEX mail_outbox_created_idx ON mail_outbox (created_at);
)sql";

// How each session was opened (a password change without the current password is allowed only
// shortly after a link or code proved the mailbox), and what kind each outbox row was, since
// bodies are cleared once a message is out.
constexpr std::string_view kOpeningAndMailKinds = R"sql(
ALTER TABLE auth_sessions ADD COLUMN method {text};
ALTER TABLE mail_outbox ADD COLUMN kind {text};
)sql";

}  // namespace

const std::vector<store::Migration>& migrations() {
  static const std::vector<store::Migration> list = {
      store::migration_from_template("auth_0001_accounts", kAccounts),
      store::migration_from_template("auth_0002_session_method_mail_kind", kOpeningAndMailKinds),
  };
  return list;
}

}  // namespace varnel::auth
