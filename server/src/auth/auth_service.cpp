/*
 * Serves the HTTP endpoints of the accounts service: sign-up, the password and refresh-token
 * grants, reading and updating the user, logout, password recovery and link or code verification,
 * built on the accounts statements. Handlers validate input first, and most apply a per-client
 * rate limiter before anything else. Writes run in one store transaction, and a refusal found
 * inside it is thrown as Refusal so the transaction is left and the carried response returned.
 * Sessions are issued through start_session; bearer checks consult a mutex-guarded cache of
 * session liveness that forget_sessions marks ended once a transaction has revoked sessions, and
 * mail goes out only after the transaction returns.
 */
#include "auth/auth_service.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <stdexcept>

#include "auth/accounts.hpp"
#include "auth/crypto.hpp"
#include "auth/wire.hpp"
#include "core/encoding.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "core/url_encoding.hpp"
#include "core/json_text.hpp"

namespace varnel::auth {
namespace {

// Used both as the aud claim of issued tokens and as the audience tokens_.verify demands, so the
// two cannot drift apart.
constexpr const char* kAudience = "authenticated";
// Applies to new passwords and to presented ones alike, bounding how much text is ever hashed or
// verified.
constexpr std::size_t kMaxPasswordBytes = 1024;
// Measured on the serialized JSON text, both for the incoming data object and for the merged
// result in update_user.
constexpr std::size_t kMaxMetadataBytes = 16 * 1024;
constexpr std::size_t kMinPasswordLength = 6;
// When the cache reaches this many entries it is cleared whole rather than evicting single
// entries.
constexpr std::size_t kSessionCacheLimit = 50'000;

// Thrown inside a transaction to roll it back and answer `response`.
struct Refusal {
  // Deliberately not a std::exception, so only the Refusal catch clauses in the handlers take it;
  // any other exception passes through them.
  http::Response response;
};

http::Response bad_json() {
  return wire::error(400, "bad_json", "Could not parse request body as JSON");
}

http::Response already_registered() {
  return wire::error(422, "user_already_exists", "User already registered");
}

http::Response invalid_email() {
  return wire::error(400, "email_address_invalid",
                     "Unable to validate email address: invalid format");
}

http::Response otp_invalid() {
  return wire::error(403, "otp_expired", "Token has expired or is invalid");
}

// Errors of the token endpoint also carry the OAuth-style fields older clients read.
http::Response grant_error(std::string_view code, std::string_view message) {
  // Re-parses the body wire::error produced and adds error and error_description beside it; the
  // specific code stays in its own field.
  auto response = wire::error(400, code, message);
  boost::json::object body = boost::json::parse(response.body).as_object();
  body["error"] = "invalid_grant";
  body["error_description"] = message;
  response.body = core::json_text(body);
  return response;
}

// std::nullopt when the password is acceptable, else the refusal.
std::optional<http::Response> check_password(const std::optional<std::string>& password) {
  // The checks run in this order: missing or empty, then over 1024 bytes, then fewer than 6
  // characters as wire::utf8_length counts them. The byte cap comes first so no long text is
  // counted.
  if (!password || password->empty()) {
    return wire::error(422, "validation_failed", "A password is required");
  }
  if (password->size() > kMaxPasswordBytes) {
    return wire::error(422, "validation_failed", "Password is too long");
  }
  if (wire::utf8_length(*password) < kMinPasswordLength) {
    auto response = wire::error(422, "weak_password", "Password should be at least 6 characters.");
    boost::json::object body = boost::json::parse(response.body).as_object();
    body["weak_password"] = {{"reasons", boost::json::array{"length"}}};
    response.body = core::json_text(body);
    return response;
  }
  return std::nullopt;
}

// The `data` member: absent or null → empty; another non-object → error.
std::optional<boost::json::object> metadata_field(const boost::json::object& body,
                                                  std::optional<http::Response>& refusal) {
  // Returns the object, or nullopt with refusal set; callers read refusal only when nullopt comes
  // back. An absent or null member gives an empty object.
  const auto* data = body.if_contains("data");
  if (!data || data->is_null()) return boost::json::object();
  if (!data->is_object()) {
    refusal = wire::error(400, "validation_failed", "User metadata must be a JSON object");
    return std::nullopt;
  }
  if (core::json_text(*data).size() > kMaxMetadataBytes) {
    refusal = wire::error(422, "validation_failed", "User metadata is too large");
    return std::nullopt;
  }
  return data->as_object();
}

// display_name is tried before full_name, and a value that is not a string or holds only spaces
// and tabs is skipped, so {"display_name":"  ","full_name":" Ada "} gives "Ada".
std::optional<std::string> display_name_of(const boost::json::object& metadata) {
  for (const char* key : {"display_name", "full_name"}) {
    const auto* v = metadata.if_contains(key);
    if (v && v->is_string()) {
      std::string name(v->as_string());
      const auto first = name.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      // Keeps the span from the first to the last character that is not a space or tab: for " Ada
      // " first is 1 and last is 3, so the length is 3.
      name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
      return name;
    }
  }
  return std::nullopt;
}

// confirmed_at repeats email_confirmed_at; the other optional times are left out when absent,
// phone is always an empty string and is_anonymous always false.
boost::json::object user_json(const accounts::User& u) {
  boost::json::object o;
  o["id"] = u.id;
  o["aud"] = kAudience;
  o["role"] = "authenticated";
  o["email"] = u.email;
  if (u.email_confirmed_at) {
    o["email_confirmed_at"] = wire::iso_time(*u.email_confirmed_at);
    o["confirmed_at"] = wire::iso_time(*u.email_confirmed_at);
  }
  o["phone"] = "";
  if (u.confirmation_sent_at) o["confirmation_sent_at"] = wire::iso_time(*u.confirmation_sent_at);
  if (u.recovery_sent_at) o["recovery_sent_at"] = wire::iso_time(*u.recovery_sent_at);
  if (u.last_sign_in_at) o["last_sign_in_at"] = wire::iso_time(*u.last_sign_in_at);
  o["app_metadata"] = u.app_metadata;
  o["user_metadata"] = u.user_metadata;
  o["created_at"] = wire::iso_time(u.created_at);
  o["updated_at"] = wire::iso_time(u.updated_at);
  o["is_anonymous"] = false;
  return o;
}

// An empty string gives false, so an empty code never passes as digits.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Which stored purposes a verification type may redeem.
std::vector<std::string> purposes_for(std::string_view type) {
  // The "email" type may redeem both signup and magiclink tokens; an unknown type gives an empty
  // list, which the callers treat as unsupported, and purpose_allowed then accepts no purpose.
  if (type == "signup") return {"signup"};
  if (type == "email") return {"signup", "magiclink"};
  if (type == "recovery") return {"recovery"};
  if (type == "magiclink") return {"magiclink"};
  return {};
}

bool purpose_allowed(std::string_view type, std::string_view purpose) {
  const auto allowed = purposes_for(type);
  return std::find(allowed.begin(), allowed.end(), purpose) != allowed.end();
}

// The address a request came from (behind a trusted proxy, the forwarded client).
std::string client_address(const http::Request& request) { return request.client_address; }

// The "client:" prefix keeps these limiter keys apart from the "email:" keys of recovery and the
// user-id keys of password changes.
std::string client_key(const http::Request& request) { return "client:" + client_address(request); }

// Copies the per-pair and per-account failure limits, and the first and largest waits, from the
// configured limits into the sign-in throttle's settings.
SignInThrottleConfig throttle_config(const AuthRateLimits& limits) {
  SignInThrottleConfig c;
  c.free_failures = limits.sign_in_failures_per_pair.max_events;
  c.pair_memory = limits.sign_in_failures_per_pair.window;
  c.first_wait = limits.sign_in_first_wait;
  c.max_wait = limits.sign_in_max_wait;
  c.account_ceiling = limits.sign_in_failures_per_account.max_events;
  c.account_window = limits.sign_in_failures_per_account.window;
  return c;
}

// Sessions whose opening proved the mailbox just now.
bool opened_by_link(std::string_view method) {
  // Sessions opened by password, signup or a code of type email do not count, so they cannot set a
  // new password without the current one.
  return method == "recovery" || method == "magiclink";
}

std::string utc_minute(std::int64_t ms) {
  // "2026-03-01T09:30:12.345Z" → "2026-03-01 09:30 UTC"
  const std::string iso = wire::iso_time(ms);
  // Seconds and milliseconds are dropped, not rounded: 09:30:59 gives 09:30. This relies on
  // iso_time's fixed layout.
  return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

// Title and message are inserted as they are, so they must already be HTML; every call here passes
// fixed text. The policy allows inline styles only, which the body's style attribute needs.
http::Response html_page(int status, std::string_view title, std::string_view message) {
  http::Response response;
  response.status = status;
  response.body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                  std::string(title) +
                  "</title><meta name=\"viewport\" content=\"width=device-width\"></head>"
                  "<body style=\"font-family:sans-serif;max-width:32rem;margin:4rem auto\"><h1>" +
                  std::string(title) + "</h1><p>" + std::string(message) + "</p></body></html>";
  response.set_header("Content-Type", "text/html; charset=utf-8");
  response.set_header("Cache-Control", "no-store");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  response.set_header("X-Frame-Options", "DENY");
  return response;
}

// 303 makes the browser follow with GET; no-referrer keeps the verify URL, which holds the token,
// out of the Referer sent to the target.
http::Response see_other(const std::string& location) {
  http::Response response;
  response.status = 303;
  response.set_header("Location", location);
  response.set_header("Cache-Control", "no-store");
  response.set_header("Referrer-Policy", "no-referrer");
  return response;
}

// The error goes in a URL fragment; the code is inserted as it is (callers pass fixed codes), and
// only the description is percent-encoded.
std::string error_fragment(std::string_view redirect, std::string_view code,
                           std::string_view description) {
  return std::string(redirect) + "#error=access_denied&error_code=" + std::string(code) +
         "&error_description=" + core::percent_encode(description);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction, clock, tokens

AuthService::AuthService(store::Store& store, AuthConfig config)
    : store_(store),
      config_(std::move(config)),
      tokens_(config_.jwt_secret),
      redirects_(config_.redirect_allow_list),
      mailer_(config_.mail),
      code_key_(hmac_sha256(config_.jwt_secret, "varnel one-time codes")),
      sign_in_per_client_(config_.limits.sign_in_per_client.max_events,
                          config_.limits.sign_in_per_client.window),
      sign_in_failures_(throttle_config(config_.limits)),
      password_change_per_user_(config_.limits.password_change_per_user.max_events,
                                config_.limits.password_change_per_user.window),
      sign_up_per_client_(config_.limits.sign_up_per_client.max_events,
                          config_.limits.sign_up_per_client.window),
      recover_per_client_(config_.limits.recover_per_client.max_events,
                          config_.limits.recover_per_client.window),
      recover_per_email_(config_.limits.recover_per_email.max_events,
                         config_.limits.recover_per_email.window),
      verify_per_client_(config_.limits.verify_per_client.max_events,
                         config_.limits.verify_per_client.window),
      refresh_per_client_(config_.limits.refresh_per_client.max_events,
                          config_.limits.refresh_per_client.window) {
  // Trailing slashes are removed so appending "/auth/v1" for the issuer and for links gives one
  // slash: a public_url ending in "//" loses both.
  while (!config_.public_url.empty() && config_.public_url.back() == '/') {
    config_.public_url.pop_back();
  }
}

AuthService::~AuthService() = default;

// An injected clock, when set, replaces the system clock; times are milliseconds since the epoch
// everywhere, and JWT times divide by 1000.
std::int64_t AuthService::now_ms() const {
  const auto now = config_.clock ? config_.clock() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

// iat is whole seconds, so 1'700'000'000'999 ms gives 1'700'000'000, and exp is iat plus
// access_ttl_seconds; expires_at in start_session and refresh_grant uses the same sum.
std::string AuthService::access_token_for(const accounts::User& user, const std::string& session_id,
                                          std::int64_t now) const {
  const std::int64_t iat = now / 1000;
  boost::json::object claims;
  claims["iss"] = config_.public_url + "/auth/v1";
  claims["sub"] = user.id;
  claims["aud"] = kAudience;
  claims["exp"] = iat + config_.access_ttl_seconds;
  claims["iat"] = iat;
  claims["email"] = user.email;
  claims["phone"] = "";
  claims["app_metadata"] = user.app_metadata;
  claims["user_metadata"] = user.user_metadata;
  claims["role"] = "authenticated";
  claims["aal"] = "aal1";
  claims["session_id"] = session_id;
  claims["is_anonymous"] = false;
  return tokens_.sign(claims);
}

// Must run inside the caller's transaction: it writes the session row, then its first refresh
// token (only the hash is stored), then the user's sign-in time. user is changed in place, so
// other pending edits on it, such as a rehash or a confirmation time, are saved by the same
// update_user.
AuthService::Issued AuthService::start_session(store::Session& db, accounts::User& user,
                                               const http::Request& request, std::int64_t now,
                                               std::string_view method) {
  Issued issued;
  issued.session_id = core::new_uuid();
  accounts::insert_session(db, issued.session_id, user.id, now,
                           request.header("user-agent").value_or(""), client_address(request),
                           method);
  issued.refresh_token = random_token();
  accounts::insert_refresh_token(db, sha256_hex(issued.refresh_token), issued.session_id, user.id,
                                 std::nullopt, now);
  user.last_sign_in_at = now;
  user.updated_at = now;
  accounts::update_user(db, user);
  issued.access_token = access_token_for(user, issued.session_id, now);
  issued.expires_at = now / 1000 + config_.access_ttl_seconds;
  return issued;
}

// expires_at is an absolute time in seconds and expires_in the lifetime; the raw refresh token
// appears only in this answer.
http::Response AuthService::session_answer(const Issued& issued, const accounts::User& user) const {
  boost::json::object body;
  body["access_token"] = issued.access_token;
  body["token_type"] = "bearer";
  body["expires_in"] = config_.access_ttl_seconds;
  body["expires_at"] = issued.expires_at;
  body["refresh_token"] = issued.refresh_token;
  body["user"] = user_json(user);
  return wire::json(200, body);
}

std::string AuthService::code_hash(std::string_view email, std::string_view code) const {
  return hmac_sha256_hex(code_key_, std::string(email) + ":" + std::string(code));
}

// Earlier unused tokens of the same address and purpose are voided first, so only the newest link
// and code work. Without a code, the code stays empty and code_hash is stored as NULL, so
// find_code_token never picks that token. Only the token's SHA-256 is stored.
AuthService::NewOneTime AuthService::create_one_time(store::Session& db, const accounts::User& user,
                                                     const std::string& purpose,
                                                     const std::string& redirect_to,
                                                     int ttl_seconds, bool with_code,
                                                     std::int64_t now) const {
  NewOneTime made;
  made.token = random_token();
  if (with_code) made.code = six_digit_code();
  accounts::OneTimeToken row;
  row.id = core::new_uuid();
  row.user_id = user.id;
  row.email = user.email;
  row.purpose = purpose;
  row.redirect_to = redirect_to;
  row.code_hash = with_code ? code_hash(user.email, made.code) : std::string();
  row.expires_at = now + static_cast<std::int64_t>(ttl_seconds) * 1000;
  accounts::void_one_time_tokens(db, user.email, purpose, now);
  accounts::insert_one_time_token(db, row, sha256_hex(made.token), now);
  return made;
}

std::string AuthService::link_for(std::string_view token, std::string_view type,
                                  std::string_view redirect_to) const {
  // type is inserted as it is (callers pass fixed types); the token and the redirect are
  // percent-encoded, and redirect_to is left out when empty.
  std::string link = config_.public_url + "/auth/v1/verify?token=" + core::percent_encode(token) +
                     "&type=" + std::string(type);
  if (!redirect_to.empty()) link += "&redirect_to=" + core::percent_encode(redirect_to);
  return link;
}

// ---------------------------------------------------------------------------------------------
// Who is calling

AuthService::Authn AuthService::authenticate(const http::Request& request) const {
  // Expired tokens are refused here; only logout accepts them.
  return check_bearer(request, false);
}

AuthService::Authn AuthService::check_bearer(const http::Request& request,
                                             bool allow_expired) const {
  // Without an Authorization header the default state, anonymous, is returned; invalid also clears
  // any caller fields.
  Authn authn;
  const auto header = request.header("authorization");
  if (!header) return authn;
  auto invalid = [&](std::string code, std::string message) {
    authn.state = Authn::State::invalid;
    authn.error_code = std::move(code);
    authn.message = std::move(message);
    authn.caller = {};
    return authn;
  };
  std::string_view value = *header;
  constexpr std::string_view scheme = "bearer ";
  // The scheme is matched case-insensitively by lowering each header character; the header must be
  // longer than "bearer ", so an empty token counts as invalid.
  if (value.size() <= scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), value.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return invalid("bad_jwt", "invalid JWT");
  }
  value.remove_prefix(scheme.size());
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  // The publishable key gives the anonymous state, not a user, and is compared in constant time;
  // an empty configured key turns this case off.
  if (!config_.publishable_key.empty() &&
      core::constant_time_equal(value, config_.publishable_key)) {
    return authn;
  }
  const auto check = tokens_.verify(value, kAudience, now_ms() / 1000);
  // An expired signature passes only when allow_expired is set; every status other than valid or
  // expired is invalid.
  if (check.status == TokenStatus::expired && !allow_expired) {
    return invalid("bad_jwt", "JWT expired");
  }
  if (check.status != TokenStatus::valid && check.status != TokenStatus::expired) {
    return invalid("bad_jwt", "invalid JWT");
  }
  const auto sub = core::string_field(check.claims, "sub");
  const auto session_id = core::string_field(check.claims, "session_id");
  const auto role = core::string_field(check.claims, "role");
  // A correctly signed token is still refused unless sub and session_id are UUIDs and role is
  // exactly "authenticated".
  if (!sub || !core::is_uuid(*sub) || !session_id || !core::is_uuid(*session_id) ||
      role != "authenticated") {
    return invalid("bad_jwt", "invalid JWT");
  }
  // Even a valid signature is refused once its session has been revoked, within the cache's age
  // limit.
  if (!session_active(*session_id)) {
    return invalid("session_not_found", "Session not found");
  }
  authn.state = Authn::State::user;
  authn.caller.user_id = *sub;
  authn.caller.email = core::string_field(check.claims, "email").value_or("");
  authn.caller.role = "authenticated";
  authn.caller.session_id = *session_id;
  return authn;
}

// session_not_found gets 403; the anonymous state (no header, or the publishable key) gets 401
// no_authorization; anything else gets 401 with the stored code and message, or defaults when they
// are empty.
http::Response AuthService::unauthorized(const Authn& authn) {
  if (authn.error_code == "session_not_found") {
    return wire::error(403, "session_not_found",
                       "Session from session_id claim in JWT does not exist");
  }
  if (authn.state == Authn::State::anonymous) {
    return wire::error(401, "no_authorization", "This endpoint requires a valid Bearer token");
  }
  return wire::error(401, authn.error_code.empty() ? "bad_jwt" : authn.error_code,
                     authn.message.empty() ? "invalid JWT" : authn.message);
}

// A cached answer is reused while younger than session_cache_seconds, on the steady clock so
// wall-clock changes do not affect it. Otherwise one lookup runs outside the lock: active only
// when the row exists and revoked_at is NULL. A TTL of 0 stores nothing.
bool AuthService::session_active(const std::string& session_id) const {
  const auto now = std::chrono::steady_clock::now();
  const auto ttl = std::chrono::seconds(config_.session_cache_seconds);
  {
    std::lock_guard lock(cache_mutex_);
    const auto it = session_cache_.find(session_id);
    if (it != session_cache_.end() && now - it->second.checked < ttl) return it->second.active;
  }
  auto db = store_.session();
  const auto revoked = accounts::session_revoked_at(*db, session_id);
  const bool active = revoked.has_value() && !revoked->has_value();
  if (ttl.count() > 0) {
    std::lock_guard lock(cache_mutex_);
    if (session_cache_.size() >= kSessionCacheLimit) session_cache_.clear();
    session_cache_[session_id] = CachedSession{active, now};
  }
  return active;
}

void AuthService::forget_sessions(const std::vector<std::string>& ids) const {
  // Remembered as ended (not dropped), so this server refuses them at once.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(cache_mutex_);
  // The whole cache is cleared when the new entries would bring it to the limit, then the ids are
  // stored as ended: 49'999 entries plus one id clear it first.
  if (session_cache_.size() + ids.size() >= kSessionCacheLimit) session_cache_.clear();
  for (const auto& id : ids) session_cache_[id] = CachedSession{false, now};
}

http::Response AuthService::too_many(const http::RateLimiter& limiter, std::string_view key,
                                     std::string_view code, std::string_view message) {
  auto response = wire::error(429, code, message);
  const auto wait = limiter.retry_after(key);
  // Retry-After is set only when the limiter reports a positive wait.
  if (wait.count() > 0) response.set_header("Retry-After", std::to_string(wait.count()));
  return response;
}

http::Response AuthService::too_many(std::chrono::seconds wait, std::string_view code,
                                     std::string_view message) {
  auto response = wire::error(429, code, message);
  // The header is at least 1 second, so a wait of 0 still tells the client to pause.
  response.set_header("Retry-After", std::to_string(std::max<std::int64_t>(wait.count(), 1)));
  return response;
}

// ---------------------------------------------------------------------------------------------
// Sign-up

http::Response AuthService::signup(http::Request& request) {
  const std::string client = client_key(request);
  // The per-client limit is taken before the body is parsed, so malformed requests count against
  // it too.
  if (!sign_up_per_client_.allow(client)) {
    return too_many(sign_up_per_client_, client, "over_request_rate_limit",
                    "Too many sign-up attempts. Please wait a while and try again.");
  }
  const auto body = wire::body_object(request);
  if (!body) return bad_json();
  const auto raw_email = core::string_field(*body, "email");
  if (!raw_email || raw_email->empty()) {
    return wire::error(400, "validation_failed", "To sign up, please provide your email");
  }
  // The normalized address is what every lookup, proof, token and code hash below uses.
  const auto email = wire::normalize_email(*raw_email);
  if (!email) return invalid_email();
  const auto password = core::string_field(*body, "password");
  if (auto refusal = check_password(password)) return *refusal;
  std::optional<http::Response> refusal;
  auto metadata = metadata_field(*body, refusal);
  if (!metadata) return *refusal;
  const auto query = wire::parse_query(request.query);
  std::string redirect_to;
  // A redirect the allow list rejects is dropped to empty instead of failing the sign-up.
  if (const auto it = query.find("redirect_to"); it != query.end()) {
    redirect_to = redirects_.checked(it->second).value_or("");
  }

  // Hashing happens before the transaction, so the transaction does not wait on it; it is done
  // even when the transaction later refuses.
  const std::string hash = hash_password(*password, config_.password);
  const std::int64_t now = now_ms();

  struct Outcome {
    accounts::User user;
    std::optional<Issued> session;
    std::optional<Mail> mail;
    std::vector<std::string> ended_sessions;
  };
  Outcome out;
  try {
    // Four cases: a confirmed account is refused; an unconfirmed one is refused without a proof,
    // with the same message; an unconfirmed one with a proof is taken over; otherwise a new
    // account is created, confirmed when a proof was consumed. A refusal leaves the transaction,
    // so a proof it consumed stays.
    out = store::in_transaction(store_, [&](store::Session& db) {
      Outcome o;
      auto existing = accounts::find_user_by_email(db, *email);
      if (existing && existing->email_confirmed_at) throw Refusal{already_registered()};
      const bool proven = accounts::consume_email_proof(db, *email, now);
      if (existing && !proven) throw Refusal{already_registered()};
      if (existing) {
        // An unconfirmed account, now claimed by whoever proved the address: their password
        // and details replace what the earlier, unproven sign-up left.
        o.user = std::move(*existing);
        o.user.password_hash = hash;
        o.user.user_metadata = *metadata;
        o.user.email_confirmed_at = now;
        o.user.updated_at = now;
        accounts::update_user(db, o.user);
        accounts::void_one_time_tokens(db, *email, "signup", now);
        accounts::void_one_time_tokens(db, *email, "recovery", now);
        // The unproven account's earlier sessions end; the ids go to forget_sessions after commit.
        o.ended_sessions = accounts::revoke_user_sessions(db, o.user.id, "", now);
      } else {
        o.user.id = core::new_uuid();
        o.user.email = *email;
        o.user.password_hash = hash;
        o.user.user_metadata = *metadata;
        // Only new accounts get app_metadata; a taken-over account keeps its own.
        o.user.app_metadata = {{"provider", "email"}, {"providers", boost::json::array{"email"}}};
        if (proven) o.user.email_confirmed_at = now;
        o.user.created_at = now;
        o.user.updated_at = now;
        accounts::insert_user(db, o.user);
        accounts::insert_profile(db, o.user.id, display_name_of(*metadata), now);
      }
      // A proof gives a session at once with method "signup"; otherwise a signup token with a code
      // is made and confirmation_sent_at is saved in a second update.
      if (proven) {
        o.session = start_session(db, o.user, request, now, "signup");
      } else {
        const auto made = create_one_time(db, o.user, "signup", redirect_to,
                                          config_.confirmation_ttl_seconds, true, now);
        o.user.confirmation_sent_at = now;
        accounts::update_user(db, o.user);
        const std::string link = link_for(made.token, "signup", redirect_to);
        o.mail = Mail{o.user.email,
                      "Confirm your e-mail address for Varnel",
                      "Welcome to Varnel.\n\nConfirm your e-mail address by opening this link:\n" +
                          link + "\n\nOr enter this code in Varnel: " + made.code +
                          "\n\nThe link and the code are valid for 24 hours. If you did not "
                          "create a Varnel account, you can ignore this message.\n",
                      made.code,
                      link,
                      "signup"};
      }
      return o;
    });
  } catch (const Refusal& r) {
    return r.response;
  } catch (const store::StoreError& e) {
    // A unique violation from a parallel sign-up of the same address gets the same answer as an
    // existing account; other store errors go up unchanged.
    if (e.code == "23505") return already_registered();  // the same address, at the same moment
    throw;
  }
  // After commit: ended sessions are marked in the cache, then mail is queued, then the answer is
  // a session or, without a proof, the bare user object.
  forget_sessions(out.ended_sessions);
  if (out.mail) mailer_.send(store_, *out.mail);
  if (out.session) return session_answer(*out.session, out.user);
  return wire::json(200, user_json(out.user));
}

// ---------------------------------------------------------------------------------------------
// Token endpoint

http::Response AuthService::token(http::Request& request) {
  // grant_type is read from the query string, not from the body.
  const auto query = wire::parse_query(request.query);
  const auto it = query.find("grant_type");
  const std::string grant = it == query.end() ? std::string() : it->second;
  if (grant == "password") return password_grant(request);
  if (grant == "refresh_token") return refresh_grant(request);
  return grant_error("unsupported_grant_type", "Unsupported grant type");
}

http::Response AuthService::password_grant(http::Request& request) {
  const std::string client = client_key(request);
  if (!sign_in_per_client_.allow(client)) {
    return too_many(sign_in_per_client_, client, "over_request_rate_limit",
                    "Too many sign-in attempts. Please wait a while and try again.");
  }
  const auto body = wire::body_object(request);
  if (!body) return bad_json();
  const auto raw_email = core::string_field(*body, "email");
  const auto password = core::string_field(*body, "password");
  if (!raw_email || raw_email->empty() || !password) {
    return grant_error("validation_failed", "An email address and a password are required");
  }
  // An address that does not normalize is used as typed, so throttling and the lookup still run
  // (the lookup finds nothing) and no format error reveals anything.
  const auto email = wire::normalize_email(*raw_email).value_or(*raw_email);
  const std::string address = client_address(request);
  // Known and unknown addresses are counted alike, so the waits reveal no accounts.
  if (const auto wait = sign_in_failures_.wait(email, address, now_ms()); wait.count() > 0) {
    return too_many(wait, "over_request_rate_limit",
                    "Too many sign-in attempts for this address. Please wait a while and try "
                    "again.");
  }

  auto db = store_.session();
  auto user = accounts::find_user_by_email(*db, email);
  // Not usable: unknown address, account without a password, or a presented password over 1024
  // bytes.
  const bool usable = user && !user->password_hash.empty() && password->size() <= kMaxPasswordBytes;
  if (!usable) {
    // The same work as a real check, so the answer's timing does not tell which addresses exist.
    std::call_once(dummy_once_,
                   [this] { dummy_hash_ = hash_password(random_token(), config_.password); });
    // dummy_hash_ is built once, on first need, from a random token so no password matches it; the
    // result of this verify is ignored.
    verify_password(*password, dummy_hash_);
    sign_in_failures_.failed(email, address, now_ms());
    return grant_error("invalid_credentials", "Invalid login credentials");
  }
  if (!verify_password(*password, user->password_hash)) {
    sign_in_failures_.failed(email, address, now_ms());
    return grant_error("invalid_credentials", "Invalid login credentials");
  }
  // The throttle is reset before the confirmation check, so the right password for an unconfirmed
  // account clears the count and then gets email_not_confirmed.
  sign_in_failures_.succeeded(email, address);
  if (!user->email_confirmed_at) return grant_error("email_not_confirmed", "Email not confirmed");
  // The rehash is saved by the update_user inside start_session below, not separately.
  if (needs_rehash(user->password_hash, config_.password)) {
    user->password_hash = hash_password(*password, config_.password);
  }
  // The read session is released before the write transaction opens.
  db.reset();
  const std::int64_t now = now_ms();
  const auto issued = store::in_transaction(store_, [&](store::Session& tx) {
    return start_session(tx, *user, request, now, "password");
  });
  return session_answer(issued, *user);
}

http::Response AuthService::refresh_grant(http::Request& request) {
  const std::string client = client_key(request);
  if (!refresh_per_client_.allow(client)) {
    return too_many(refresh_per_client_, client, "over_request_rate_limit",
                    "Request rate limit reached");
  }
  const auto body = wire::body_object(request);
  if (!body) return bad_json();
  const auto presented = core::string_field(*body, "refresh_token");
  // Empty, missing or over-256-byte tokens are answered as not found without hashing or a lookup.
  if (!presented || presented->empty() || presented->size() > 256) {
    return grant_error("refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  }
  const std::string token_hash = sha256_hex(*presented);
  const std::int64_t now = now_ms();

  struct Outcome {
    bool family_revoked = false;
    std::string session_id;
    Issued issued;
    accounts::User user;
  };
  Outcome out;
  try {
    out = store::in_transaction(store_, [&](store::Session& db) {
      Outcome o;
      const auto found = accounts::find_refresh_token(db, token_hash);
      if (!found) {
        throw Refusal{grant_error("refresh_token_not_found",
                                  "Invalid Refresh Token: Refresh Token Not Found")};
      }
      o.session_id = found->session_id;
      // A revoked session answers session_expired without rotating anything.
      if (found->session_revoked_at) {
        throw Refusal{grant_error("session_expired", "Invalid Refresh Token: Session Expired")};
      }
      // Fresh means unrevoked at read time and won the conditional update. If a parallel refresh
      // rotated it in between, revoked_at is absent, so rotated_at becomes now and the grace test
      // passes whenever grace is positive. With 10 s grace, a token rotated 4 s ago still gets a
      // new one; 15 s ago ends the session.
      const bool fresh = !found->revoked_at && accounts::rotate_refresh_token(db, token_hash, now);
      if (!fresh) {
        const std::int64_t rotated_at = found->revoked_at.value_or(now);
        const std::int64_t grace_ms =
            static_cast<std::int64_t>(config_.refresh_reuse_grace_seconds) * 1000;
        if (grace_ms <= 0 || now - rotated_at > grace_ms) {
          // A rotated token came back: whoever holds it may have stolen it. End the session
          // for everyone holding any token of it.
          accounts::revoke_session(db, found->session_id, now);
          o.family_revoked = true;
          // Returns rather than throws so the revocation commits; a throw would leave the
          // transaction and lose it.
          return o;
        }
      }
      auto user = accounts::find_user_by_id(db, found->user_id);
      if (!user) {
        throw Refusal{grant_error("user_not_found", "Invalid Refresh Token: User Not Found")};
      }
      o.issued.session_id = found->session_id;
      o.issued.refresh_token = random_token();
      // The new token's parent is the presented token's hash; within the grace period one old
      // token can yield several children of the same session.
      accounts::insert_refresh_token(db, sha256_hex(o.issued.refresh_token), found->session_id,
                                     found->user_id, token_hash, now);
      accounts::touch_session(db, found->session_id, now);
      // The access token is built from the current user row, so metadata changes since sign-in
      // appear in it.
      o.issued.access_token = access_token_for(*user, found->session_id, now);
      o.issued.expires_at = now / 1000 + config_.access_ttl_seconds;
      o.user = std::move(*user);
      return o;
    });
  } catch (const Refusal& r) {
    return r.response;
  }
  if (out.family_revoked) {
    // Marks the session ended in this server's cache so access tokens of it are refused at once.
    forget_sessions({out.session_id});
    spdlog::warn("auth: a used refresh token was presented again; session {} ended",
                 out.session_id);
    return grant_error("refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  return session_answer(out.issued, out.user);
}

// ---------------------------------------------------------------------------------------------
// The user record

http::Response AuthService::get_user(http::Request& request) {
  // The answer comes from the current row, not from the token's claims.
  const auto authn = check_bearer(request, false);
  if (authn.state != Authn::State::user) return unauthorized(authn);
  auto db = store_.session();
  const auto user = accounts::find_user_by_id(*db, authn.caller.user_id);
  if (!user) return wire::error(404, "user_not_found", "User not found");
  return wire::json(200, user_json(*user));
}

http::Response AuthService::update_user(http::Request& request) {
  const auto authn = check_bearer(request, false);
  if (authn.state != Authn::State::user) return unauthorized(authn);
  const auto body = wire::body_object(request);
  if (!body) return bad_json();

  // This read serves only validation and the password checks; the write below reloads the row
  // inside its transaction and merges onto that copy.
  std::optional<accounts::User> current;
  {
    auto db = store_.session();
    current = accounts::find_user_by_id(*db, authn.caller.user_id);
  }
  if (!current) return wire::error(404, "user_not_found", "User not found");

  // A non-null email must normalize and equal the current address; the same address is accepted
  // and changes nothing.
  if (const auto* email = body->if_contains("email"); email && !email->is_null()) {
    const auto wanted =
        email->is_string() ? wire::normalize_email(email->as_string()) : std::nullopt;
    if (!wanted) return invalid_email();
    if (*wanted != current->email) {
      return wire::error(422, "email_change_not_supported",
                         "Changing the e-mail address is not supported yet.");
    }
  }
  std::optional<std::string> new_hash;
  if (const auto* pw = body->if_contains("password"); pw && !pw->is_null()) {
    // A null password means no change; a non-string one becomes nullopt and gets "A password is
    // required".
    const auto password =
        pw->is_string() ? std::optional<std::string>(std::string(pw->as_string())) : std::nullopt;
    if (auto refusal = check_password(password)) return *refusal;
    if (auto refusal = check_password_change(authn, *current, *body, request, *password)) {
      return *refusal;
    }
    // Hashed before the transaction, like sign-up.
    new_hash = hash_password(*password, config_.password);
  }
  std::optional<http::Response> refusal;
  const auto changes = metadata_field(*body, refusal);
  if (!changes) return *refusal;

  const std::int64_t now = now_ms();
  struct Outcome {
    accounts::User user;
    std::vector<std::string> ended;
  };
  Outcome out;
  try {
    out = store::in_transaction(store_, [&](store::Session& db) {
      Outcome o;
      auto user = accounts::find_user_by_id(db, authn.caller.user_id);
      if (!user) throw Refusal{wire::error(404, "user_not_found", "User not found")};
      // Merge rule: null deletes a key, other values replace, keys not sent stay. {"a":1,"b":2}
      // with {"b":null,"c":3} gives {"a":1,"c":3}; the size cap is checked after merging.
      for (const auto& [key, value] : *changes) {
        if (value.is_null()) {
          user->user_metadata.erase(key);
        } else {
          user->user_metadata[key] = value;
        }
      }
      if (core::json_text(user->user_metadata).size() > kMaxMetadataBytes) {
        throw Refusal{wire::error(422, "validation_failed", "User metadata is too large")};
      }
      if (new_hash) {
        user->password_hash = *new_hash;
        // A new password ends every other session: if the old one leaked, so did they.
        o.ended = accounts::revoke_user_sessions(db, user->id, authn.caller.session_id, now);
      }
      user->updated_at = now;
      accounts::update_user(db, *user);
      o.user = std::move(*user);
      return o;
    });
  } catch (const Refusal& r) {
    return r.response;
  }
  forget_sessions(out.ended);
  // Sent only after commit; a failure to queue it does not undo the change.
  if (new_hash) mail_password_changed(out.user, now);
  return wire::json(200, user_json(out.user));
}

// nullopt means the change may go ahead; otherwise the response to return.
std::optional<http::Response> AuthService::check_password_change(const Authn& authn,
                                                                 const accounts::User& user,
                                                                 const boost::json::object& body,
                                                                 const http::Request& request,
                                                                 const std::string& new_password) {
  // Counted only where Argon2id work follows: a refusal before it costs nothing.
  auto over_limit = [&]() -> std::optional<http::Response> {
    // The per-user limiter is only charged when this lambda runs, so the early refusals below it
    // cost nothing.
    if (password_change_per_user_.allow(user.id)) return std::nullopt;
    return too_many(password_change_per_user_, user.id, "over_request_rate_limit",
                    "Too many password changes. Please wait a while and try again.");
  };
  // An account without a password may set a first one with only the rate limit, without a current
  // password or a fresh link.
  if (user.password_hash.empty()) return over_limit();  // a first password (Google sign-up)

  const std::int64_t now = now_ms();
  std::optional<accounts::SessionOpening> opening;
  {
    auto db = store_.session();
    opening = accounts::session_opening(*db, authn.caller.session_id);
  }
  // True when the caller's session was opened by recovery or magiclink within
  // link_session_password_seconds: with 600 configured, a 5-minute-old session qualifies and an
  // 11-minute-old one does not.
  const bool link_proved_mailbox =
      opening && opened_by_link(opening->method) &&
      now - opening->created_at <=
          static_cast<std::int64_t>(config_.link_session_password_seconds) * 1000;

  const auto* current = body.if_contains("current_password");
  const bool given = current && current->is_string() && !current->as_string().empty();
  if (!given) {
    if (!link_proved_mailbox) {
      return wire::error(422, "current_password_required",
                         "Enter your current password to set a new one.");
    }
    if (auto refusal = over_limit()) return refusal;
    // Sameness is checked against the stored hash, which costs a hash and so comes after the rate
    // limit.
    if (verify_password(new_password, user.password_hash)) {
      return wire::error(422, "same_password",
                         "New password should be different from the old password.");
    }
    return std::nullopt;
  }

  // A wrong current password is a guess like a wrong sign-in, and waits like one.
  const std::string address = client_address(request);
  // Shares the sign-in throttle, keyed by the account's address and the client, so wrong current
  // passwords and wrong sign-ins add up together.
  if (const auto wait = sign_in_failures_.wait(user.email, address, now); wait.count() > 0) {
    return too_many(wait, "over_request_rate_limit",
                    "Too many wrong passwords. Please wait a while and try again.");
  }
  if (auto refusal = over_limit()) return refusal;
  const std::string given_password(current->as_string());
  // An over-long current password counts as a failure without being hashed.
  if (given_password.size() > kMaxPasswordBytes ||
      !verify_password(given_password, user.password_hash)) {
    sign_in_failures_.failed(user.email, address, now);
    return wire::error(400, "invalid_credentials", "Current password is incorrect");
  }
  sign_in_failures_.succeeded(user.email, address);
  // A plain comparison is enough here because the current password was just verified.
  if (given_password == new_password) {
    return wire::error(422, "same_password",
                       "New password should be different from the old password.");
  }
  return std::nullopt;
}

void AuthService::mail_password_changed(const accounts::User& user, std::int64_t now) {
  // Sent through the mailer after commit; any exception from queuing is logged and swallowed.
  Mail mail;
  mail.to = user.email;
  mail.subject = "Your Varnel password was changed";
  mail.text = "The password of your Varnel account " + user.email + " was changed on " +
              utc_minute(now) +
              ".\n\nIf you did this, there is nothing more to do. If you did not, reset your "
              "password from the sign-in page right away (\"Forgot password?\"); every other "
              "session of your account has been signed out.\n";
  mail.kind = "password_changed";
  try {
    mailer_.send(store_, mail);
  } catch (const std::exception& e) {
    // The change itself stands; only the notice is lost.
    spdlog::error("auth: could not queue the password-change notice: {}", e.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Sign-out

http::Response AuthService::logout(http::Request& request) {
  const auto query = wire::parse_query(request.query);
  const auto it = query.find("scope");
  // Without scope, every session of the user ends, the caller's included.
  const std::string scope = it == query.end() ? "global" : it->second;
  if (scope != "global" && scope != "local" && scope != "others") {
    return wire::error(400, "validation_failed", "Unsupported logout scope");
  }
  // An expired token still proves which session to end.
  const auto authn = check_bearer(request, true);
  // A session that is already gone answers 204, so a repeated logout succeeds.
  if (authn.error_code == "session_not_found") return wire::no_content();  // already ended
  if (authn.state != Authn::State::user) return unauthorized(authn);

  const std::int64_t now = now_ms();
  // local ends only the caller's session; others keeps it; global passes an empty keep, which the
  // shown ids never equal, so it ends the caller's too.
  const auto ended = store::in_transaction(store_, [&](store::Session& db) {
    if (scope == "local") {
      accounts::revoke_session(db, authn.caller.session_id, now);
      return std::vector<std::string>{authn.caller.session_id};
    }
    return accounts::revoke_user_sessions(db, authn.caller.user_id,
                                          scope == "others" ? authn.caller.session_id : "", now);
  });
  forget_sessions(ended);
  return wire::no_content();
}

// ---------------------------------------------------------------------------------------------
// Password recovery

http::Response AuthService::recover(http::Request& request) {
  const std::string client = client_key(request);
  if (!recover_per_client_.allow(client)) {
    return too_many(recover_per_client_, client, "over_request_rate_limit",
                    "Too many requests. Please wait a while and try again.");
  }
  const auto body = wire::body_object(request);
  if (!body) return bad_json();
  const auto raw_email = core::string_field(*body, "email");
  if (!raw_email || raw_email->empty()) {
    return wire::error(400, "validation_failed", "Password recovery requires an email");
  }
  const auto email = wire::normalize_email(*raw_email);
  if (!email) return invalid_email();
  const std::string email_key = "email:" + *email;
  // The per-address limit is checked after the per-client one, with its own "email:" key and error
  // code.
  if (!recover_per_email_.allow(email_key)) {
    return too_many(recover_per_email_, email_key, "over_email_send_rate_limit",
                    "Too many password reset requests for this address. Please wait a while and "
                    "try again.");
  }
  const auto query = wire::parse_query(request.query);
  std::string redirect_to;
  if (const auto it = query.find("redirect_to"); it != query.end()) {
    redirect_to = redirects_.checked(it->second).value_or("");
  }
  const std::int64_t now = now_ms();
  // An unknown address makes no token and sends nothing; create_one_time also voids earlier
  // recovery tokens of that address.
  const auto mail = store::in_transaction(store_, [&](store::Session& db) -> std::optional<Mail> {
    auto user = accounts::find_user_by_email(db, *email);
    if (!user) return std::nullopt;
    const auto made = create_one_time(db, *user, "recovery", redirect_to,
                                      config_.recovery_ttl_seconds, true, now);
    user->recovery_sent_at = now;
    accounts::update_user(db, *user);
    const std::string link = link_for(made.token, "recovery", redirect_to);
    return Mail{user->email,
                "Reset your Varnel password",
                "Someone asked to reset the password of your Varnel account.\n\nTo choose a new "
                "password, open this link:\n" +
                    link + "\n\nOr enter this code in Varnel: " + made.code +
                    "\n\nThe link and the code are valid for 1 hour. If you did not ask for "
                    "this, ignore this message; your password stays as it is.\n",
                made.code,
                link,
                "recovery"};
  });
  if (mail) mailer_.send(store_, *mail);
  // The same answer whether or not the address has an account.
  return wire::json(200, boost::json::object());
}

// ---------------------------------------------------------------------------------------------
// Verification

std::optional<std::pair<AuthService::Issued, accounts::User>> AuthService::redeem(
    const accounts::OneTimeToken& token, const http::Request& request) {
  // Consuming first makes a token redeem at most once even under parallel requests. An empty
  // user_id means lookup by address; the confirmation time set here is saved by start_session's
  // update_user. nullopt when already consumed or the user is gone.
  const std::int64_t now = now_ms();
  return store::in_transaction(
      store_, [&](store::Session& db) -> std::optional<std::pair<Issued, accounts::User>> {
        if (!accounts::consume_one_time_token(db, token.id, now)) return std::nullopt;
        auto user = token.user_id.empty() ? accounts::find_user_by_email(db, token.email)
                                          : accounts::find_user_by_id(db, token.user_id);
        if (!user) return std::nullopt;
        if (!user->email_confirmed_at) user->email_confirmed_at = now;
        auto issued = start_session(db, *user, request, now, token.purpose);
        return std::make_pair(std::move(issued), std::move(*user));
      });
}

http::Response AuthService::verify_link(http::Request& request) {
  const auto query = wire::parse_query(request.query);
  // A missing parameter reads as an empty string.
  auto param = [&](const char* name) {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  };
  const std::string type = param("type");
  const std::string presented = param("token");
  const std::optional<std::string> asked_redirect = redirects_.checked(param("redirect_to"));

  // With an accepted redirect the error goes back through a 303 fragment; otherwise a 400 HTML
  // page.
  auto fail = [&](std::string_view code, std::string_view description) {
    if (asked_redirect) return see_other(error_fragment(*asked_redirect, code, description));
    return html_page(400, "Link not valid",
                     "This link is invalid or has expired. Request a new "
                     "one from Varnel.");
  };
  const std::string client = client_key(request);
  if (!verify_per_client_.allow(client)) {
    return fail("over_request_rate_limit", "Too many attempts. Please wait a while and try again.");
  }
  // type must be one of the four known types, and the token present and at most 256 bytes.
  if (presented.empty() || presented.size() > 256 || purposes_for(type).empty()) {
    return fail("otp_expired", "Email link is invalid or has expired");
  }
  std::optional<accounts::OneTimeToken> token;
  {
    auto db = store_.session();
    token = accounts::find_one_time_token_by_hash(*db, sha256_hex(presented));
  }
  const std::int64_t now = now_ms();
  // These checks run outside any transaction; redeem and the confirm transaction repeat the
  // single-use test atomically.
  if (!token || token->used_at || token->expires_at <= now ||
      !purpose_allowed(type, token->purpose)) {
    return fail("otp_expired", "Email link is invalid or has expired");
  }
  std::optional<std::string> redirect = asked_redirect;
  // The redirect in the link wins; the stored one is checked again against the current allow list.
  if (!redirect && !token->redirect_to.empty()) redirect = redirects_.checked(token->redirect_to);

  // Without a redirect only a signup link is used up here; other purposes keep their token so the
  // mailed code still works.
  if (!redirect) {
    if (token->purpose != "signup") {
      // Nowhere to hand a session to: leave the token for the code it came with.
      return html_page(200, "Continue in Varnel",
                       "Open Varnel and enter the six-digit code from the e-mail to continue.");
    }
    // Confirms without opening a session; an already confirmed user is not written again.
    const bool confirmed = store::in_transaction(store_, [&](store::Session& db) {
      if (!accounts::consume_one_time_token(db, token->id, now)) return false;
      auto user = accounts::find_user_by_id(db, token->user_id);
      if (!user) return false;
      if (!user->email_confirmed_at) {
        user->email_confirmed_at = now;
        user->updated_at = now;
        accounts::update_user(db, *user);
      }
      return true;
    });
    if (!confirmed) return fail("otp_expired", "Email link is invalid or has expired");
    return html_page(200, "E-mail address confirmed",
                     "Your e-mail address is confirmed. You can return to Varnel and sign in.");
  }

  const auto redeemed = redeem(*token, request);
  if (!redeemed) return fail("otp_expired", "Email link is invalid or has expired");
  const auto& issued = redeemed->first;
  // The tokens travel in the fragment, and type echoes the stored purpose, so an "email" link for
  // a magiclink token reports "magiclink".
  return see_other(*redirect + "#access_token=" + core::percent_encode(issued.access_token) +
                   "&expires_at=" + std::to_string(issued.expires_at) +
                   "&expires_in=" + std::to_string(config_.access_ttl_seconds) +
                   "&refresh_token=" + core::percent_encode(issued.refresh_token) +
                   "&token_type=bearer&type=" + token->purpose);
}

http::Response AuthService::verify(http::Request& request) {
  const std::string client = client_key(request);
  if (!verify_per_client_.allow(client)) {
    return too_many(verify_per_client_, client, "over_request_rate_limit",
                    "Too many attempts. Please wait a while and try again.");
  }
  const auto body = wire::body_object(request);
  if (!body) return bad_json();
  // A missing type becomes "", which purposes_for rejects.
  const std::string type = core::string_field(*body, "type").value_or("");
  const auto purposes = purposes_for(type);
  if (purposes.empty())
    return wire::error(400, "validation_failed", "Unsupported verification type");
  const std::int64_t now = now_ms();

  std::optional<accounts::OneTimeToken> token;
  // The token_hash path is the link token sent by a client; it gets the same checks as verify_link
  // and no attempt counting.
  if (const auto hash = core::string_field(*body, "token_hash"); hash && !hash->empty()) {
    if (hash->size() > 256) return otp_invalid();
    auto db = store_.session();
    token = accounts::find_one_time_token_by_hash(*db, sha256_hex(*hash));
    if (!token || token->used_at || token->expires_at <= now ||
        !purpose_allowed(type, token->purpose)) {
      return otp_invalid();
    }
  } else {
    const auto raw_email = core::string_field(*body, "email");
    const auto code = core::string_field(*body, "token");
    if (!raw_email || !code) {
      return wire::error(400, "validation_failed",
                         "Verification requires a token_hash, or an email and a token");
    }
    const auto email = wire::normalize_email(*raw_email);
    if (!email) return invalid_email();
    auto db = store_.session();
    // For type "email" both signup and magiclink codes are looked up, and the token that expires
    // latest is taken.
    for (const auto& purpose : purposes) {
      auto candidate = accounts::find_code_token(*db, *email, purpose, now);
      if (candidate && (!token || candidate->expires_at > token->expires_at)) token = candidate;
    }
    if (!token) return otp_invalid();
    // Take one attempt before comparing, so parallel guesses cannot exceed the allowance.
    if (!accounts::reserve_code_attempt(*db, token->id, config_.max_code_attempts, now)) {
      return otp_invalid();
    }
    // A malformed code also uses an attempt; the hashes are compared in constant time.
    if (code->size() != 6 || !all_digits(*code) ||
        !core::constant_time_equal(code_hash(*email, *code), token->code_hash)) {
      // With max_code_attempts 5, the fifth wrong code voids the token, and later guesses fail at
      // the reservation.
      accounts::void_exhausted_code(*db, token->id, config_.max_code_attempts, now);
      return otp_invalid();
    }
  }
  const auto redeemed = redeem(*token, request);
  if (!redeemed) return otp_invalid();
  return session_answer(redeemed->first, redeemed->second);
}

// ---------------------------------------------------------------------------------------------
// Small endpoints and services for other modules

http::Response AuthService::settings(http::Request&) {
  // A fixed description of the enabled features; only password_min_length comes from a constant.
  boost::json::object external = {
      {"email", true}, {"phone", false}, {"google", false}, {"anonymous_users", false}};
  boost::json::object body;
  body["external"] = external;
  body["disable_signup"] = false;
  body["mailer_autoconfirm"] = false;
  body["phone_autoconfirm"] = false;
  body["sms_provider"] = "";
  body["saml_enabled"] = false;
  body["password_min_length"] = kMinPasswordLength;
  return wire::json(200, body);
}

http::Response AuthService::health(http::Request&) {
  return wire::json(200, boost::json::object{{"name", "varnel-auth"},
                                             {"description", "Varnel accounts service"}});
}

// Throws invalid_argument for an address that does not normalize; the proof lasts
// email_proof_ttl_seconds from now and is written outside any transaction.
void AuthService::record_email_proof(std::string_view email) {
  const auto normalized = wire::normalize_email(email);
  if (!normalized) throw std::invalid_argument("not an e-mail address");
  const std::int64_t now = now_ms();
  auto db = store_.session();
  accounts::record_email_proof(
      *db, *normalized, now + static_cast<std::int64_t>(config_.email_proof_ttl_seconds) * 1000,
      now);
}

// Uses the caller's session so the consumption joins the caller's transaction; an invalid address
// gives false.
bool AuthService::consume_email_proof(store::Session& db, std::string_view email) {
  const auto normalized = wire::normalize_email(email);
  return normalized && accounts::consume_email_proof(db, *normalized, now_ms());
}

// Makes a magiclink token without code or redirect, voiding earlier ones, and returns the raw
// token for the caller to build a link; an unknown user throws invalid_argument out of the
// transaction.
std::string AuthService::issue_magic_link(const std::string& user_id) {
  const std::int64_t now = now_ms();
  return store::in_transaction(store_, [&](store::Session& db) {
    const auto user = accounts::find_user_by_id(db, user_id);
    if (!user) throw std::invalid_argument("no such user");
    return create_one_time(db, *user, "magiclink", "", config_.magic_link_ttl_seconds, false, now)
        .token;
  });
}

// Removes tokens expired or used over a day ago, expired proofs, sessions revoked over 7 days ago
// with their refresh tokens, and outbox rows over 30 days old; the count leaves out refresh
// tokens.
std::int64_t AuthService::sweep() {
  const std::int64_t now = now_ms();
  constexpr std::int64_t day = 24LL * 3600 * 1000;
  return store::in_transaction(store_, [&](store::Session& db) {
    std::int64_t removed = 0;
    removed += db.execute("DELETE FROM auth_one_time_tokens WHERE expires_at < $1 OR used_at < $1",
                          {now - day})
                   .affected;
    removed += db.execute("DELETE FROM auth_email_proofs WHERE proven_until < $1", {now}).affected;
    // Refresh tokens go before their sessions, so none is left naming a deleted session.
    db.execute(
        "DELETE FROM auth_refresh_tokens WHERE session_id IN "
        "(SELECT id FROM auth_sessions WHERE revoked_at < $1)",
        {now - 7 * day});
    removed +=
        db.execute("DELETE FROM auth_sessions WHERE revoked_at < $1", {now - 7 * day}).affected;
    removed +=
        db.execute("DELETE FROM mail_outbox WHERE created_at < $1", {now - 30 * day}).affected;
    // Undelivered messages keep their body for a later attempt only while its links and codes
    // could still work (a sign-up link lives longest, a day).
    db.execute(
        "UPDATE mail_outbox SET body = '' WHERE sent_at IS NULL AND created_at < $1 "
        "AND body <> ''",
        {now - day});
    return removed;
  });
}

}  // namespace varnel::auth
