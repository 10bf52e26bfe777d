/*
 * Converts between the store's variant row values and the account structs, and runs each statement
 * on the auth tables through a session the caller lends, so several calls can share one
 * transaction. Reads select a fixed column list and convert by position with lenient helpers;
 * writes turn empty strings and absent optionals into SQL NULL. Single-use changes such as
 * rotating a refresh token, consuming a one-time token, reserving a code attempt and consuming an
 * e-mail proof are conditional UPDATE or DELETE statements, and the affected-row count tells the
 * caller whether this call made the change. Revoking a session also revokes its refresh tokens,
 * and revoke_user_sessions repeats revoke_session per session.
 */
#include "auth/accounts.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "auth/crypto.hpp"
#include "auth/wire.hpp"
#include "core/ids.hpp"
#include "core/json_text.hpp"

namespace varnel::auth::accounts {
namespace {

using store::Value;

// Strings pass through and integers become decimal text; null, double and bool values give an
// empty string, which the structs treat as absent (an empty password_hash means no password).
std::string text(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

// Accepts each form a driver may return for a number: doubles truncate toward zero (2.9 gives 2),
// bools give 1 or 0, and strings count only when the whole text is a base-10 integer ("12" gives
// 12, "12ms" gives nullopt). Null gives nullopt.
std::optional<std::int64_t> opt_int(const Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::int64_t out = 0;
    auto [ptr, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    // Both checks are needed: from_chars succeeds on a numeric prefix, so without the end-pointer
    // test "12ms" would read as 12.
    if (ec == std::errc() && ptr == s->data() + s->size()) return out;
  }
  return std::nullopt;
}

// Empty text, unparsable text and JSON that is not an object (such as "[1]") all give an empty
// object, so a bad metadata column never makes a user read fail.
boost::json::object json_object(const Value& v) {
  const std::string t = text(v);
  if (t.empty()) return {};
  boost::system::error_code ec;
  auto parsed = boost::json::parse(t, ec);
  if (ec || !parsed.is_object()) return {};
  return std::move(parsed.as_object());
}

// An absent optional becomes NULL; the string overload maps an empty string to NULL too, so an
// empty password_hash is stored as NULL and read back as "" by text.
Value nullable(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(); }
Value nullable(std::string_view s) { return s.empty() ? Value() : Value(std::string(s)); }

// Header values may hold anything; keep printable ASCII so the text column always accepts it.
std::string printable(std::string_view s, std::size_t max) {
  std::string out;
  // The cut to max bytes happens before filtering, so dropped bytes shorten the result further;
  // every byte of a non-ASCII UTF-8 sequence is 0x80 or above and is dropped.
  for (unsigned char c : s.substr(0, max)) {
    if (c >= 0x20 && c < 0x7f) out.push_back(static_cast<char>(c));
  }
  return out;
}

// The order here must match the indexes read in user_from_row; adding or moving a column means
// changing both.
constexpr const char* kUserColumns =
    "id, email, password_hash, email_confirmed_at, user_metadata, app_metadata, "
    "confirmation_sent_at, recovery_sent_at, last_sign_in_at, created_at, updated_at";

// created_at and updated_at fall back to 0 when NULL or unreadable; the other times stay optional.
User user_from_row(const store::Row& r) {
  User u;
  u.id = text(r.at(0));
  u.email = text(r.at(1));
  u.password_hash = text(r.at(2));
  u.email_confirmed_at = opt_int(r.at(3));
  u.user_metadata = json_object(r.at(4));
  u.app_metadata = json_object(r.at(5));
  u.confirmation_sent_at = opt_int(r.at(6));
  u.recovery_sent_at = opt_int(r.at(7));
  u.last_sign_in_at = opt_int(r.at(8));
  u.created_at = opt_int(r.at(9)).value_or(0);
  u.updated_at = opt_int(r.at(10)).value_or(0);
  return u;
}

// Positions must match one_time_from_row. token_hash is not selected, so a loaded OneTimeToken
// never carries its link hash.
constexpr const char* kOneTimeColumns =
    "id, user_id, email, purpose, redirect_to, code_hash, attempts, expires_at, used_at";

OneTimeToken one_time_from_row(const store::Row& r) {
  OneTimeToken t;
  t.id = text(r.at(0));
  t.user_id = text(r.at(1));
  t.email = text(r.at(2));
  t.purpose = text(r.at(3));
  t.redirect_to = text(r.at(4));
  t.code_hash = text(r.at(5));
  t.attempts = opt_int(r.at(6)).value_or(0);
  t.expires_at = opt_int(r.at(7)).value_or(0);
  t.used_at = opt_int(r.at(8));
  return t;
}

}  // namespace

// lower() on both sides makes the match case-insensitive; if several rows differ only by case, the
// first row returned is used.
std::optional<User> find_user_by_email(store::Session& db, std::string_view email) {
  auto result = db.execute(
      std::string("SELECT ") + kUserColumns + " FROM auth_users WHERE lower(email) = lower($1)",
      {std::string(email)});
  if (result.rows.empty()) return std::nullopt;
  return user_from_row(result.rows.front());
}

std::optional<User> find_user_by_id(store::Session& db, std::string_view id) {
  auto result = db.execute(std::string("SELECT ") + kUserColumns + " FROM auth_users WHERE id = $1",
                           {std::string(id)});
  if (result.rows.empty()) return std::nullopt;
  return user_from_row(result.rows.front());
}

// Metadata objects are stored as JSON text; optional times and an empty password hash become NULL.
void insert_user(store::Session& db, const User& u) {
  db.execute(
      "INSERT INTO auth_users (id, email, password_hash, email_confirmed_at, user_metadata, "
      "app_metadata, confirmation_sent_at, recovery_sent_at, last_sign_in_at, created_at, "
      "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
      {u.id, u.email, nullable(u.password_hash), nullable(u.email_confirmed_at),
       core::json_text(u.user_metadata), core::json_text(u.app_metadata),
       nullable(u.confirmation_sent_at), nullable(u.recovery_sent_at), nullable(u.last_sign_in_at),
       u.created_at, u.updated_at});
}

// Every column except id and created_at is overwritten from the struct, so callers must load the
// whole row first or they erase fields they did not set.
void update_user(store::Session& db, const User& u) {
  db.execute(
      "UPDATE auth_users SET email = $2, password_hash = $3, email_confirmed_at = $4, "
      "user_metadata = $5, app_metadata = $6, confirmation_sent_at = $7, recovery_sent_at = $8, "
      "last_sign_in_at = $9, updated_at = $10 WHERE id = $1",
      {u.id, u.email, nullable(u.password_hash), nullable(u.email_confirmed_at),
       core::json_text(u.user_metadata), core::json_text(u.app_metadata),
       nullable(u.confirmation_sent_at), nullable(u.recovery_sent_at), nullable(u.last_sign_in_at),
       u.updated_at});
}

// The profile gets its own new UUID; its times are ISO strings from wire::iso_time, unlike the
// millisecond integers of the auth tables.
void insert_profile(store::Session& db, std::string_view user_id,
                    const std::optional<std::string>& display_name, std::int64_t now_ms) {
  const std::string now = wire::iso_time(now_ms);
  db.execute(
      "INSERT INTO profiles (id, user_id, display_name, onboarding_completed, created_at, "
      "updated_at) VALUES ($1, $2, $3, FALSE, $4, $5)",
      {core::new_uuid(), std::string(user_id), display_name ? Value(*display_name) : Value(), now,
       now});
}

// The user agent is cut to 512 bytes and the address to 64 before filtering; either is stored as
// NULL when nothing printable remains.
void insert_session(store::Session& db, std::string_view id, std::string_view user_id,
                    std::int64_t now_ms, std::string_view user_agent, std::string_view ip,
                    std::string_view method) {
  db.execute(
      "INSERT INTO auth_sessions (id, user_id, created_at, refreshed_at, user_agent, ip, method) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
      {std::string(id), std::string(user_id), now_ms, now_ms, nullable(printable(user_agent, 512)),
       nullable(printable(ip, 64)), std::string(method)});
}

// A NULL method reads as an empty string and a NULL created_at as 0.
std::optional<SessionOpening> session_opening(store::Session& db, std::string_view session_id) {
  auto result = db.execute("SELECT method, created_at FROM auth_sessions WHERE id = $1",
                           {std::string(session_id)});
  if (result.rows.empty()) return std::nullopt;
  const auto& r = result.rows.front();
  return SessionOpening{text(r.at(0)), opt_int(r.at(1)).value_or(0)};
}

// The outer optional is empty when no row matches; the inner one is empty when the session exists
// and has not been revoked.
std::optional<std::optional<std::int64_t>> session_revoked_at(store::Session& db,
                                                              std::string_view session_id) {
  auto result =
      db.execute("SELECT revoked_at FROM auth_sessions WHERE id = $1", {std::string(session_id)});
  if (result.rows.empty()) return std::nullopt;
  return opt_int(result.rows.front().at(0));
}

void touch_session(store::Session& db, std::string_view session_id, std::int64_t now_ms) {
  db.execute("UPDATE auth_sessions SET refreshed_at = $1 WHERE id = $2",
             {now_ms, std::string(session_id)});
}

// The return value comes from the first update alone. The second update runs regardless, so
// refresh tokens still left active under an already revoked session are revoked as well.
bool revoke_session(store::Session& db, std::string_view session_id, std::int64_t now_ms) {
  const auto changed =
      db.execute("UPDATE auth_sessions SET revoked_at = $1 WHERE id = $2 AND revoked_at IS NULL",
                 {now_ms, std::string(session_id)})
          .affected;
  db.execute(
      "UPDATE auth_refresh_tokens SET revoked_at = $1 WHERE session_id = $2 AND revoked_at IS NULL",
      {now_ms, std::string(session_id)});
  return changed > 0;
}

// Each other session goes through revoke_session, so its refresh tokens end too; keep is compared
// by exact id, and the returned ids let the caller mark those sessions ended in its cache.
std::vector<std::string> revoke_user_sessions(store::Session& db, std::string_view user_id,
                                              std::string_view keep, std::int64_t now_ms) {
  auto result = db.execute("SELECT id FROM auth_sessions WHERE user_id = $1 AND revoked_at IS NULL",
                           {std::string(user_id)});
  std::vector<std::string> revoked;
  for (const auto& row : result.rows) {
    std::string id = text(row.at(0));
    if (id == keep) continue;
    revoke_session(db, id, now_ms);
    revoked.push_back(std::move(id));
  }
  return revoked;
}

// parent holds the hash of the token this one replaced, or NULL for the first token of a session.
void insert_refresh_token(store::Session& db, std::string_view token_hash,
                          std::string_view session_id, std::string_view user_id,
                          const std::optional<std::string>& parent, std::int64_t now_ms) {
  db.execute(
      "INSERT INTO auth_refresh_tokens (token_hash, session_id, user_id, parent, created_at) "
      "VALUES ($1, $2, $3, $4, $5)",
      {std::string(token_hash), std::string(session_id), std::string(user_id),
       parent ? Value(*parent) : Value(), now_ms});
}

// The inner join means a token whose session row is gone is not found. Both revocation times come
// back so the caller can tell a reused token from an ended session.
std::optional<RefreshToken> find_refresh_token(store::Session& db, std::string_view token_hash) {
  auto result = db.execute(
      "SELECT t.token_hash, t.session_id, t.user_id, t.revoked_at, s.revoked_at "
      "FROM auth_refresh_tokens t JOIN auth_sessions s ON s.id = t.session_id "
      "WHERE t.token_hash = $1",
      {std::string(token_hash)});
  if (result.rows.empty()) return std::nullopt;
  const auto& r = result.rows.front();
  return RefreshToken{text(r.at(0)), text(r.at(1)), text(r.at(2)), opt_int(r.at(3)),
                      opt_int(r.at(4))};
}

// True only when this call set revoked_at; a token already rotated, even a moment earlier by a
// parallel request, gives false.
bool rotate_refresh_token(store::Session& db, std::string_view token_hash, std::int64_t now_ms) {
  return db.execute(
               "UPDATE auth_refresh_tokens SET revoked_at = $1 "
               "WHERE token_hash = $2 AND revoked_at IS NULL",
               {now_ms, std::string(token_hash)})
             .affected == 1;
}

// attempts always starts at 0 here; an empty user_id, code_hash or redirect_to and an absent
// token_hash are stored as NULL.
void insert_one_time_token(store::Session& db, const OneTimeToken& t,
                           const std::optional<std::string>& token_hash, std::int64_t now_ms) {
  db.execute(
      "INSERT INTO auth_one_time_tokens (id, user_id, email, purpose, token_hash, code_hash, "
      "redirect_to, attempts, created_at, expires_at) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, 0, $8, $9)",
      {t.id, nullable(t.user_id), t.email, t.purpose, token_hash ? Value(*token_hash) : Value(),
       nullable(t.code_hash), nullable(t.redirect_to), now_ms, t.expires_at});
}

std::optional<OneTimeToken> find_one_time_token_by_hash(store::Session& db,
                                                        std::string_view token_hash) {
  auto result = db.execute(
      std::string("SELECT ") + kOneTimeColumns + " FROM auth_one_time_tokens WHERE token_hash = $1",
      {std::string(token_hash)});
  if (result.rows.empty()) return std::nullopt;
  return one_time_from_row(result.rows.front());
}

// Only coded tokens count (code_hash NOT NULL), and the strict expires_at > now excludes a token
// expiring at exactly now; among the rest the newest by created_at wins.
std::optional<OneTimeToken> find_code_token(store::Session& db, std::string_view email,
                                            std::string_view purpose, std::int64_t now_ms) {
  auto result = db.execute(
      std::string("SELECT ") + kOneTimeColumns +
          " FROM auth_one_time_tokens WHERE email = $1 AND purpose = $2 AND used_at IS NULL "
          "AND expires_at > $3 AND code_hash IS NOT NULL ORDER BY created_at DESC LIMIT 1",
      {std::string(email), std::string(purpose), now_ms});
  if (result.rows.empty()) return std::nullopt;
  return one_time_from_row(result.rows.front());
}

bool consume_one_time_token(store::Session& db, std::string_view id, std::int64_t now_ms) {
  return db.execute(
               "UPDATE auth_one_time_tokens SET used_at = $1 WHERE id = $2 AND used_at IS NULL",
               {now_ms, std::string(id)})
             .affected == 1;
}

// The limit, use and expiry tests and the increment sit in one statement, so they act on the same
// row state. With max_attempts 5: attempts 4 becomes 5 and returns true; a further call sees 5 and
// returns false.
bool reserve_code_attempt(store::Session& db, std::string_view id, std::int64_t max_attempts,
                          std::int64_t now_ms) {
  return db.execute(
               "UPDATE auth_one_time_tokens SET attempts = attempts + 1 "
               "WHERE id = $1 AND used_at IS NULL AND attempts < $2 AND expires_at > $3",
               {std::string(id), max_attempts, now_ms})
             .affected == 1;
}

// Voids the token only once the count has reached the limit, so wrong guesses before that leave it
// usable. With max_attempts 5, the fifth reserved attempt leaves attempts at 5, and a wrong code
// then sets used_at.
void void_exhausted_code(store::Session& db, std::string_view id, std::int64_t max_attempts,
                         std::int64_t now_ms) {
  db.execute(
      "UPDATE auth_one_time_tokens SET used_at = $1 "
      "WHERE id = $2 AND used_at IS NULL AND attempts >= $3",
      {now_ms, std::string(id), max_attempts});
}

// Affects every unused token of that address and purpose, whether expired or not.
void void_one_time_tokens(store::Session& db, std::string_view email, std::string_view purpose,
                          std::int64_t now_ms) {
  db.execute(
      "UPDATE auth_one_time_tokens SET used_at = $1 "
      "WHERE email = $2 AND purpose = $3 AND used_at IS NULL",
      {now_ms, std::string(email), std::string(purpose)});
}

// One row per address: a new proof replaces the old window and creation time instead of adding a
// row.
void record_email_proof(store::Session& db, std::string_view email, std::int64_t until_ms,
                        std::int64_t now_ms) {
  db.execute(
      "INSERT INTO auth_email_proofs (email, proven_until, created_at) VALUES ($1, $2, $3) "
      "ON CONFLICT (email) DO UPDATE SET proven_until = excluded.proven_until, "
      "created_at = excluded.created_at",
      {std::string(email), until_ms, now_ms});
}

// Only an unexpired proof is deleted; an expired one stays until swept and the call returns false.
bool consume_email_proof(store::Session& db, std::string_view email, std::int64_t now_ms) {
  return db.execute("DELETE FROM auth_email_proofs WHERE email = $1 AND proven_until > $2",
                    {std::string(email), now_ms})
             .affected == 1;
}

}  // namespace varnel::auth::accounts
