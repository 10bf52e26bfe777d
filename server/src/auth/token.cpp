#include "auth/token.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <optional>
#include <stdexcept>

#include "auth/crypto.hpp"
#include "core/encoding.hpp"

namespace varnel::auth {
namespace {

constexpr std::size_t kMaxTokenSize = 16 * 1024;

// Only the canonical unpadded encoding is accepted, so a token has exactly one spelling.
std::optional<std::string> decode_part(std::string_view part) {
  if (part.empty() || part.find('=') != std::string_view::npos) return std::nullopt;
  auto bytes = core::base64url_decode(part);
  if (!bytes || core::base64url_encode(*bytes) != part) return std::nullopt;
  return bytes;
}

std::optional<boost::json::object> decode_object(std::string_view part) {
  const auto text = decode_part(part);
  if (!text) return std::nullopt;
  boost::system::error_code ec;
  auto value = boost::json::parse(*text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

// Seconds of year 9999: a bound that no real token reaches and that keeps `exp + leeway` and any
// conversion to milliseconds far from overflow.
constexpr std::int64_t kMaxTime = 253'402'300'799;

// A time claim as whole seconds; std::nullopt when absent, not a number, negative or beyond
// kMaxTime (a huge or fractional double must never reach an integer cast out of range).
std::optional<std::int64_t> time_claim(const boost::json::object& claims, std::string_view name) {
  const auto* v = claims.if_contains(name);
  if (!v) return std::nullopt;
  if (v->is_int64()) {
    const auto n = v->as_int64();
    if (n < 0 || n > kMaxTime) return std::nullopt;
    return n;
  }
  if (v->is_uint64()) {
    const auto n = v->as_uint64();
    if (n > static_cast<std::uint64_t>(kMaxTime)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v->is_double()) {
    const double d = v->as_double();
    // Written so that NaN fails too.
    if (!(d >= 0.0 && d <= static_cast<double>(kMaxTime))) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

bool audience_matches(const boost::json::object& claims, std::string_view audience) {
  const auto* aud = claims.if_contains("aud");
  if (!aud) return false;
  if (aud->is_string()) return aud->as_string() == audience;
  if (aud->is_array()) {
    for (const auto& entry : aud->as_array()) {
      if (entry.is_string() && entry.as_string() == audience) return true;
    }
  }
  return false;
}

}  // namespace

TokenCodec::TokenCodec(std::string secret, std::chrono::seconds leeway) : leeway_(leeway.count()) {
  if (secret.size() < 32) {
    throw std::invalid_argument("the token signing secret must be at least 32 characters");
  }
  key_ = std::make_unique<HmacKey>(secret);
}

TokenCodec::~TokenCodec() = default;
TokenCodec::TokenCodec(TokenCodec&&) noexcept = default;

std::string TokenCodec::sign(const boost::json::object& claims) const {
  static const std::string header = core::base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string input = header + '.' + core::base64url_encode(boost::json::serialize(claims));
  const std::string signature = core::base64url_encode(key_->sign(input));
  input += '.';
  input += signature;
  return input;
}

TokenCheck TokenCodec::verify(std::string_view token, std::string_view audience,
                              std::int64_t now) const {
  TokenCheck check;
  if (token.size() > kMaxTokenSize) return check;
  const auto first = token.find('.');
  if (first == std::string_view::npos) return check;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return check;
  }
  const auto header = decode_object(token.substr(0, first));
  if (!header) return check;
  const auto* alg = header->if_contains("alg");
  if (!alg || !alg->is_string() || alg->as_string() != "HS256") {
    check.status = TokenStatus::bad_algorithm;
    return check;
  }
  const auto signature = decode_part(token.substr(second + 1));
  if (!signature) return check;
  const std::string expected = key_->sign(token.substr(0, second));
  if (!core::constant_time_equal(*signature, expected)) {
    check.status = TokenStatus::bad_signature;
    return check;
  }
  auto claims = decode_object(token.substr(first + 1, second - first - 1));
  if (!claims) return check;
  check.claims = std::move(*claims);

  const auto exp = time_claim(check.claims, "exp");
  const auto* sub = check.claims.if_contains("sub");
  // `iat` is optional, but one that is present must be a usable time as well.
  const bool iat_ok = !check.claims.contains("iat") || time_claim(check.claims, "iat");
  if (!exp || !iat_ok || !sub || !sub->is_string()) {
    check.status = TokenStatus::missing_claims;
  } else if (now > *exp + leeway_) {
    check.status = TokenStatus::expired;
  } else if (!audience_matches(check.claims, audience)) {
    check.status = TokenStatus::wrong_audience;
  } else {
    check.status = TokenStatus::valid;
  }
  return check;
}

}  // namespace varnel::auth
