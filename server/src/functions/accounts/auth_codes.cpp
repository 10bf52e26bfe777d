/*
 * Issues and checks the six-digit codes that prove a sign-up address. send validates the address
 * and passes three limiters. In one transaction it then refuses confirmed accounts, voids earlier
 * codes and stores a keyed hash of the new code, and only after that does it mail the code. verify
 * takes the newest unused code for the address, reserves an attempt with a conditional UPDATE, and
 * compares hashes in constant time. On a match it consumes the token and records an e-mail proof
 * in one transaction. The four limiters live in the AuthCodes instance, so their counts span every
 * call that instance serves.
 */
#include "functions/accounts/auth_codes.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <string>

#include "auth/accounts.hpp"
#include "auth/crypto.hpp"
#include "auth/mailer.hpp"
#include "auth/wire.hpp"
#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/runtime.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

constexpr const char* kPurpose = "email_code";
constexpr const char* kTooMany = "Too many requests. Please wait a moment and try again.";
constexpr const char* kInvalid = "Invalid or expired verification code";
constexpr const char* kExhausted = "Too many attempts. Request a new code.";

// An invalid address is a 400 before any limiter is asked, so malformed input never uses up a
// limit.
std::string address_of(const json::object& body) {
  const auto email = auth::wire::normalize_email(core::text_field(body, "email"));
  if (!email) throw ApiError(400, "Please enter a valid email address.");
  return *email;
}

// Only exactly six ASCII digits pass; "12345" and "12a456" are refused without spending an
// attempt.
bool six_digits(std::string_view code) {
  return code.size() == 6 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keyed, so a copy of the table does not give the codes away; bound to the address, so a code
// sent to one address does not work for another.
std::string code_hash(const core::Settings& settings, std::string_view email,
                      std::string_view code) {
  return auth::hmac_sha256_hex(account::derived_key(settings, "sign-up codes"),
                               std::string(email) + ":" + std::string(code));
}

// A refusal is a 429 whose detail carries the limiter's retry-after in seconds.
void limit(http::RateLimiter& limiter, const std::string& key) {
  if (!limiter.allow(key)) {
    throw ApiError(429, kTooMany,
                   "retry after " + std::to_string(limiter.retry_after(key).count()) + " s");
  }
}

// Refusals are returned as {success:false, error}, not thrown.
json::object refused(const char* message) { return {{"success", false}, {"error", message}}; }

}  // namespace

// options_ is declared first, so it is already moved in when the limiters read their counts from
// it.
AuthCodes::AuthCodes(AuthCodeOptions options)
    : options_(std::move(options)),
      per_address_minute_(options_.sends_per_address_minute, std::chrono::minutes(1)),
      per_address_hour_(options_.sends_per_address_hour, std::chrono::hours(1)),
      per_client_send_(options_.sends_per_client_hour, std::chrono::hours(1)),
      per_client_check_(options_.checks_per_client_5min, std::chrono::minutes(5)) {}

json::value AuthCodes::send(Context& context, const json::object& body) {
  const std::string email = address_of(body);
  // Client, then minute, then hour: the first limiter to refuse throws, so the later ones are not
  // asked on that call.
  limit(per_client_send_, account::client_key(context));
  limit(per_address_minute_, email);
  limit(per_address_hour_, email);

  // The code is generated outside the transaction so the same value is both hashed into the row
  // and mailed.
  const std::int64_t now = account::now_ms(options_.clock);
  const std::string code = auth::six_digit_code();
  store::in_transaction(context.store, [&](store::Session& db) {
    const auto existing = auth::accounts::find_user_by_email(db, email);
    // An unconfirmed account may still be claimed by whoever proves the address.
    if (existing && existing->email_confirmed_at) {
      throw ApiError(409, "An account with this email already exists. Please sign in.");
    }
    // Voiding earlier codes leaves this one as the only unused code, which is the row verify's
    // lookup picks.
    auth::accounts::void_one_time_tokens(db, email, kPurpose, now);
    auth::accounts::OneTimeToken token;
    token.id = core::new_uuid();
    token.email = email;
    token.purpose = kPurpose;
    token.code_hash = code_hash(context.settings, email, code);
    // Expiry in milliseconds: the default code_ttl of 600 s gives now + 600000.
    token.expires_at = now + std::chrono::milliseconds(options_.code_ttl).count();
    auth::accounts::insert_one_time_token(db, token, std::nullopt, now);
  });

  // Truncating minutes for the mail text: 600 s gives 10.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(options_.code_ttl).count();
  auth::Mail mail;
  mail.to = email;
  mail.subject = "Your Varnel verification code";
  mail.kind = "email_code";
  mail.text = "Your Varnel verification code is " + code + ".\n\nIt is valid for " +
              std::to_string(minutes) +
              " minutes. If you did not start creating a Varnel account, you can ignore this "
              "message.\n";
  mail.code = code;
  account::mailer_of(context).send(context.store, mail);
  return json::object{{"success", true}};
}

json::value AuthCodes::verify(Context& context, const json::object& body) {
  const std::string email = address_of(body);
  limit(per_client_check_, account::client_key(context));
  const std::string code = core::text_field(body, "otpCode");
  const std::int64_t now = account::now_ms(options_.clock);
  auto db = context.store.session();

  // Unused rows sort first and then the newest, so a used row comes back only when no unused one
  // exists; its attempts then tell "exhausted" from "invalid".
  const auto newest = db->execute(
      "SELECT id, attempts, used_at, expires_at FROM auth_one_time_tokens "
      "WHERE email = $1 AND purpose = $2 "
      "ORDER BY CASE WHEN used_at IS NULL THEN 0 ELSE 1 END, created_at DESC LIMIT 1",
      {email, std::string(kPurpose)});
  if (newest.rows.empty()) return refused(kInvalid);
  const auto& row = newest.rows.front();
  const std::string id = std::get<std::string>(row[0]);
  const auto attempts = std::get<std::int64_t>(row[1]);
  const bool used = !std::holds_alternative<std::monostate>(row[2]);
  const auto expires_at = std::get<std::int64_t>(row[3]);
  // A used row at the attempt limit was consumed by the exhaustion path below and is reported as
  // such. Any other used or expired row is simply invalid.
  if (used && attempts >= options_.max_attempts) return refused(kExhausted);
  if (used || expires_at <= now) return refused(kInvalid);
  // The format is checked after the row lookup but before the UPDATE, so a malformed code costs no
  // attempt.
  if (!six_digits(code)) return refused(kInvalid);

  // Take one attempt before comparing, so parallel guesses cannot exceed the allowance.
  const auto taken = db->execute(
      "UPDATE auth_one_time_tokens SET attempts = attempts + 1 "
      "WHERE id = $1 AND used_at IS NULL AND attempts < $2 AND expires_at > $3",
      {id, std::int64_t{options_.max_attempts}, now});
  // No affected row means another call used, expired or exhausted the token since the read. The
  // attempts shown here are the earlier-read value.
  if (taken.affected != 1)
    return refused(attempts >= options_.max_attempts ? kExhausted : kInvalid);

  // Attempts are re-read after the increment: with max_attempts 5, the fifth wrong guess reads 5
  // and consumes the token.
  const auto stored =
      db->execute("SELECT code_hash, attempts FROM auth_one_time_tokens WHERE id = $1", {id});
  const std::string expected = std::get<std::string>(stored.rows.at(0)[0]);
  const auto attempts_now = std::get<std::int64_t>(stored.rows.at(0)[1]);
  // Constant-time comparison of hex digests, so timing does not reveal how much of the hash
  // matched.
  if (!core::constant_time_equal(code_hash(context.settings, email, code), expected)) {
    if (attempts_now >= options_.max_attempts) {
      auth::accounts::consume_one_time_token(*db, id, now);
      return refused(kExhausted);
    }
    return refused(kInvalid);
  }

  // consume_one_time_token returning false means a parallel verify won; no proof is recorded and
  // the caller gets "invalid".
  const bool proven = store::in_transaction(context.store, [&](store::Session& tx) {
    if (!auth::accounts::consume_one_time_token(tx, id, now)) return false;  // used meanwhile
    // The proof lasts proof_ttl: the default 1800 s gives now + 1800000.
    auth::accounts::record_email_proof(
        tx, email, now + std::chrono::milliseconds(options_.proof_ttl).count(), now);
    return true;
  });
  if (!proven) return refused(kInvalid);
  spdlog::info("sign-up code verified for an address; e-mail proof recorded");
  return json::object{{"success", true}};
}

// Both are registered with require_auth false, so they answer callers without a session.
void register_auth_codes(Registry& registry) {
  // The server's own instance: its limits count every call this server answers.
  registry.add(
      "send-auth-otp",
      [](Context& context, const json::object& body) {
        return context.runtime.auth_codes.send(context, body);
      },
      /*require_auth=*/false);
  registry.add(
      "verify-auth-otp",
      [](Context& context, const json::object& body) {
        return context.runtime.auth_codes.verify(context, body);
      },
      /*require_auth=*/false);
}

}  // namespace varnel::functions
