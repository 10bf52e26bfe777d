#pragma once
// Rows of the accounts tables and the statements on them. Every function works on a borrowed
// store session, so callers can group several into one transaction.
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.hpp"

namespace varnel::auth::accounts {

struct User {
  std::string id;
  std::string email;
  std::string password_hash;  // empty when the account has no password
  std::optional<std::int64_t> email_confirmed_at;
  boost::json::object user_metadata;
  boost::json::object app_metadata;
  std::optional<std::int64_t> confirmation_sent_at;
  std::optional<std::int64_t> recovery_sent_at;
  std::optional<std::int64_t> last_sign_in_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

std::optional<User> find_user_by_email(store::Session& db, std::string_view email);
std::optional<User> find_user_by_id(store::Session& db, std::string_view id);
void insert_user(store::Session& db, const User& user);
// Writes every mutable column of `user` (by id).
void update_user(store::Session& db, const User& user);

// The profile row every user has, in the application table `profiles`.
void insert_profile(store::Session& db, std::string_view user_id,
                    const std::optional<std::string>& display_name, std::int64_t now_ms);

// `method` says how the session was opened: password, signup, recovery, magiclink, email.
void insert_session(store::Session& db, std::string_view id, std::string_view user_id,
                    std::int64_t now_ms, std::string_view user_agent, std::string_view ip,
                    std::string_view method);
struct SessionOpening {
  std::string method;  // empty for sessions opened before it was recorded
  std::int64_t created_at = 0;
};
std::optional<SessionOpening> session_opening(store::Session& db, std::string_view session_id);
// std::nullopt: no such session. Otherwise the time it was revoked, if it was.
std::optional<std::optional<std::int64_t>> session_revoked_at(store::Session& db,
                                                              std::string_view session_id);
void touch_session(store::Session& db, std::string_view session_id, std::int64_t now_ms);
// Revokes the session and every refresh token of it. Returns whether it was still active.
bool revoke_session(store::Session& db, std::string_view session_id, std::int64_t now_ms);
// Revokes every active session of the user except `keep` (may be empty). Returns their ids.
std::vector<std::string> revoke_user_sessions(store::Session& db, std::string_view user_id,
                                              std::string_view keep, std::int64_t now_ms);

struct RefreshToken {
  std::string token_hash;
  std::string session_id;
  std::string user_id;
  std::optional<std::int64_t> revoked_at;
  std::optional<std::int64_t> session_revoked_at;
};
void insert_refresh_token(store::Session& db, std::string_view token_hash,
                          std::string_view session_id, std::string_view user_id,
                          const std::optional<std::string>& parent, std::int64_t now_ms);
std::optional<RefreshToken> find_refresh_token(store::Session& db, std::string_view token_hash);
// Marks the token used if nobody did before; false when it already was.
bool rotate_refresh_token(store::Session& db, std::string_view token_hash, std::int64_t now_ms);

struct OneTimeToken {
  std::string id;
  std::string user_id;  // empty for codes not tied to an account
  std::string email;
  std::string purpose;  // signup | recovery | magiclink | email_change | email_code
  std::string redirect_to;
  std::string code_hash;
  std::int64_t attempts = 0;
  std::int64_t expires_at = 0;
  std::optional<std::int64_t> used_at;
};
void insert_one_time_token(store::Session& db, const OneTimeToken& token,
                           const std::optional<std::string>& token_hash, std::int64_t now_ms);
std::optional<OneTimeToken> find_one_time_token_by_hash(store::Session& db,
                                                        std::string_view token_hash);
// The newest unused, unexpired token with a code for this address and purpose.
std::optional<OneTimeToken> find_code_token(store::Session& db, std::string_view email,
                                            std::string_view purpose, std::int64_t now_ms);
// Marks it used if nobody did before; false when it already was.
bool consume_one_time_token(store::Session& db, std::string_view id, std::int64_t now_ms);
// Takes one attempt at the token's code in a single conditional update; false when it is used,
// expired or its `max_attempts` are already taken (then the code must not be compared).
bool reserve_code_attempt(store::Session& db, std::string_view id, std::int64_t max_attempts,
                          std::int64_t now_ms);
// After a wrong code: voids the token once its attempts are all taken.
void void_exhausted_code(store::Session& db, std::string_view id, std::int64_t max_attempts,
                         std::int64_t now_ms);
// Voids the unused tokens of this address and purpose (a newer one replaces them).
void void_one_time_tokens(store::Session& db, std::string_view email, std::string_view purpose,
                          std::int64_t now_ms);

void record_email_proof(store::Session& db, std::string_view email, std::int64_t until_ms,
                        std::int64_t now_ms);
// Deletes a still-valid proof; true when there was one.
bool consume_email_proof(store::Session& db, std::string_view email, std::int64_t now_ms);

}  // namespace varnel::auth::accounts
