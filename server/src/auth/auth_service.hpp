#pragma once
// Accounts: sign-up, password sign-in, sessions with rotating refresh tokens, the user record,
// sign-out, password recovery and e-mail verification, answering in the shapes the stock
// JavaScript client's auth module expects. The listener asks `authenticate` who is calling before
// any handler runs; the handlers below are mounted under /auth/v1 by routes.hpp.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/mailer.hpp"
#include "auth/password.hpp"
#include "auth/redirect.hpp"
#include "auth/sign_in_throttle.hpp"
#include "auth/token.hpp"
#include "http/message.hpp"
#include "http/rate_limiter.hpp"
#include "store/store.hpp"

namespace varnel::auth {

namespace accounts {
struct User;
struct OneTimeToken;
}  // namespace accounts

struct RateLimit {
  int max_events;
  std::chrono::seconds window;
};

// Per-client limits key on the request's client address, per-address limits on the e-mail.
struct AuthRateLimits {
  RateLimit sign_in_per_client{60, std::chrono::minutes(5)};
  // Wrong passwords per (account, client address): this many are free, then each further try
  // from that pair waits sign_in_first_wait, doubling per failure up to sign_in_max_wait; a quiet
  // pair is forgotten after the window. Also counts wrong current passwords of a password change.
  RateLimit sign_in_failures_per_pair{5, std::chrono::hours(1)};
  std::chrono::seconds sign_in_first_wait{30};
  std::chrono::seconds sign_in_max_wait{std::chrono::minutes(15)};
  // Past this many failures of one account from all addresses in the window, each address waits
  // after its first failure; an address without failures still gets its attempt.
  RateLimit sign_in_failures_per_account{20, std::chrono::minutes(15)};
  // Each change costs two Argon2id hashes.
  RateLimit password_change_per_user{5, std::chrono::hours(1)};
  RateLimit sign_up_per_client{30, std::chrono::hours(1)};
  RateLimit recover_per_client{30, std::chrono::hours(1)};
  RateLimit recover_per_email{5, std::chrono::hours(1)};
  RateLimit verify_per_client{30, std::chrono::minutes(5)};
  RateLimit refresh_per_client{600, std::chrono::minutes(5)};
};

struct AuthConfig {
  std::string jwt_secret;       // HMAC key of the access tokens, at least 32 characters
  std::string publishable_key;  // a bearer equal to it means "anonymous"
  std::string public_url = "http://127.0.0.1:54321";  // base of the links in e-mails
  // Where e-mail links may return to (see redirect.hpp for the entry forms).
  std::vector<std::string> redirect_allow_list = {"varnel://localhost", "http://localhost:8080"};
  int access_ttl_seconds = 3600;
  // A refresh token used again within this many seconds of its rotation (two refreshes racing)
  // gets a fresh token instead of ending the session; 0 turns the grace off.
  int refresh_reuse_grace_seconds = 10;
  // How long a session's "still active" answer is reused before the store is asked again. A
  // sign-out through this server takes effect at once; one through another server sharing the
  // store takes at most this long.
  int session_cache_seconds = 5;
  int confirmation_ttl_seconds = 24 * 3600;
  int recovery_ttl_seconds = 3600;
  int magic_link_ttl_seconds = 300;
  int email_proof_ttl_seconds = 30 * 60;
  int max_code_attempts = 5;
  // A session opened by a recovery or magic link (or code) may set a new password without the
  // current one for this long: the link proved the mailbox.
  int link_session_password_seconds = 15 * 60;
  PasswordParams password;
  MailerConfig mail;
  AuthRateLimits limits;
  // Replaces the system clock (tests).
  std::function<std::chrono::system_clock::time_point()> clock;
};

class AuthService {
 public:
  struct Authn {
    enum class State { anonymous, user, invalid } state = State::anonymous;
    http::Caller caller;
    std::string error_code;  // "bad_jwt" | "session_not_found" when invalid
    std::string message;     // "JWT expired", "invalid JWT", …
  };

  // Throws std::invalid_argument for a short secret or a malformed allow-list entry.
  AuthService(store::Store& store, AuthConfig config);
  ~AuthService();
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  // No Authorization header, or a bearer equal to the publishable key → anonymous; a valid access
  // token of an active session → user; anything else → invalid. Throws store::StoreUnavailable.
  Authn authenticate(const http::Request& request) const;

  // The answer to a request whose token `authenticate` found invalid, in this module's shape
  // (401 for a bad or expired token, 403 session_not_found for a signed-out session).
  static http::Response unauthorized(const Authn& authn);

  // Handlers (each reads its own Authorization header where it needs a user).
  http::Response signup(http::Request& request);       // POST /signup
  http::Response token(http::Request& request);        // POST /token?grant_type=…
  http::Response get_user(http::Request& request);     // GET /user
  http::Response update_user(http::Request& request);  // PUT /user
  http::Response logout(http::Request& request);       // POST /logout?scope=…
  http::Response recover(http::Request& request);      // POST /recover
  http::Response verify_link(http::Request& request);  // GET /verify (an e-mail link)
  http::Response verify(http::Request& request);       // POST /verify
  http::Response settings(http::Request& request);     // GET /settings
  http::Response health(http::Request& request);       // GET /health

  // "E-mail proven" marks: the one-time-code check records one, the next sign-up of that address
  // consumes it and creates the account confirmed, with a session.
  void record_email_proof(std::string_view email);
  bool consume_email_proof(store::Session& db, std::string_view email);

  // A single-use sign-in token for POST /verify type "magiclink" (the value the client sends as
  // `token_hash`), valid for magic_link_ttl_seconds.
  std::string issue_magic_link(const std::string& user_id);

  // Housekeeping for a periodic job: removes expired one-time tokens and proofs, sessions revoked
  // more than a week ago, and outbox rows older than 30 days. Returns the rows removed.
  std::int64_t sweep();

  Mailer& mailer() { return mailer_; }
  const AuthConfig& config() const { return config_; }
  const TokenCodec& tokens() const { return tokens_; }

 private:
  struct Issued {
    std::string access_token;
    std::string refresh_token;
    std::string session_id;
    std::int64_t expires_at = 0;  // seconds since the epoch
  };
  struct NewOneTime {
    std::string token;  // goes into the link
    std::string code;   // six digits, empty when none was asked for
  };

  std::int64_t now_ms() const;
  Authn check_bearer(const http::Request& request, bool allow_expired) const;
  bool session_active(const std::string& session_id) const;
  void forget_sessions(const std::vector<std::string>& ids) const;

  // `method`: how the session is opened (see accounts::insert_session).
  Issued start_session(store::Session& db, accounts::User& user, const http::Request& request,
                       std::int64_t now, std::string_view method);
  std::string access_token_for(const accounts::User& user, const std::string& session_id,
                               std::int64_t now) const;
  http::Response session_answer(const Issued& issued, const accounts::User& user) const;
  NewOneTime create_one_time(store::Session& db, const accounts::User& user,
                             const std::string& purpose, const std::string& redirect_to,
                             int ttl_seconds, bool with_code, std::int64_t now) const;
  std::string code_hash(std::string_view email, std::string_view code) const;
  std::string link_for(std::string_view token, std::string_view type,
                       std::string_view redirect_to) const;
  // Runs a verified one-time token to its end: marks it used, confirms the address and starts
  // a session. std::nullopt when it was used meanwhile or its user is gone.
  std::optional<std::pair<Issued, accounts::User>> redeem(const accounts::OneTimeToken& token,
                                                          const http::Request& request);

  // std::nullopt when the password may change; else the refusal. Checks the current password
  // unless the account has none or the session came from a recent recovery or magic link.
  std::optional<http::Response> check_password_change(const Authn& authn,
                                                      const accounts::User& user,
                                                      const boost::json::object& body,
                                                      const http::Request& request,
                                                      const std::string& new_password);
  void mail_password_changed(const accounts::User& user, std::int64_t now);

  http::Response password_grant(http::Request& request);
  http::Response refresh_grant(http::Request& request);
  static http::Response too_many(const http::RateLimiter& limiter, std::string_view key,
                                 std::string_view code, std::string_view message);
  static http::Response too_many(std::chrono::seconds wait, std::string_view code,
                                 std::string_view message);

  store::Store& store_;
  AuthConfig config_;
  TokenCodec tokens_;
  RedirectPolicy redirects_;
  Mailer mailer_;
  std::string code_key_;
  mutable std::once_flag dummy_once_;
  mutable std::string dummy_hash_;

  http::RateLimiter sign_in_per_client_;
  SignInThrottle sign_in_failures_;
  http::RateLimiter password_change_per_user_;
  http::RateLimiter sign_up_per_client_;
  http::RateLimiter recover_per_client_;
  http::RateLimiter recover_per_email_;
  http::RateLimiter verify_per_client_;
  http::RateLimiter refresh_per_client_;

  struct CachedSession {
    bool active;
    std::chrono::steady_clock::time_point checked;
  };
  mutable std::mutex cache_mutex_;
  mutable std::unordered_map<std::string, CachedSession> session_cache_;
};

}  // namespace varnel::auth
