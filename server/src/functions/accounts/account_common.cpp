/*
 * Small account helpers with no shared state: a millisecond timestamp from an optional test clock,
 * typed text stripped of control bytes and cut to a byte limit, the per-client limiter key, the
 * mailer (a 503 when the context has none), and per-purpose HMAC keys derived from the JWT secret
 * (a 500 when it is empty).
 */
#include "functions/accounts/account_common.hpp"

#include "auth/crypto.hpp"
#include "core/api_error.hpp"

namespace varnel::functions::account {

std::int64_t now_ms(const Clock& clock) {
  // An empty Clock falls back to the system clock.
  const auto now = clock ? clock() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

std::string clean_text(std::string_view text, std::size_t max_bytes) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  }
  if (out.size() > max_bytes) {
    out.resize(max_bytes);
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
  return out;
}

std::string client_key(const Context& context) {
  return "client:" + (context.request ? context.request->client_address : std::string());
}

auth::Mailer& mailer_of(const Context& context) {
  if (context.mailer == nullptr) throw core::ApiError(503, "Mail is not available on this server");
  return *context.mailer;
}

std::string derived_key(const core::Settings& settings, std::string_view purpose) {
  if (settings.jwt_secret.empty()) throw core::ApiError(500, "The server has no signing secret");
  return auth::hmac_sha256(settings.jwt_secret, std::string("varnel ") + std::string(purpose));
}

}  // namespace varnel::functions::account
