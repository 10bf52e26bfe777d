#pragma once
// Access tokens: compact JWS with HS256 only. Signing takes a claims object; verification checks,
// in this order, the shape, the header (alg exactly "HS256"), the signature (constant time), the
// expiry (with a small leeway) and the audience, and hands back the claims.
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace varnel::auth {

class HmacKey;

enum class TokenStatus {
  valid,
  malformed,      // not three base64url parts of JSON objects
  bad_algorithm,  // alg other than HS256 (including "none")
  bad_signature,
  expired,         // signature good, `exp` passed; claims are filled
  wrong_audience,  // signature good, `aud` missing or different; claims are filled
  missing_claims,  // signature good, `exp` or `sub` missing, of the wrong type, or a time
                   // (`exp`, `iat`) negative or beyond year 9999
};

struct TokenCheck {
  TokenStatus status = TokenStatus::malformed;
  boost::json::object claims;  // filled whenever the signature was verified
  bool ok() const { return status == TokenStatus::valid; }
};

class TokenCodec {
 public:
  // `secret` must be at least 32 characters; a short HMAC key is guessable offline.
  explicit TokenCodec(std::string secret, std::chrono::seconds leeway = std::chrono::seconds(10));
  ~TokenCodec();
  TokenCodec(TokenCodec&&) noexcept;

  std::string sign(const boost::json::object& claims) const;

  // `now` is seconds since the epoch.
  TokenCheck verify(std::string_view token, std::string_view audience, std::int64_t now) const;

 private:
  std::unique_ptr<HmacKey> key_;
  std::int64_t leeway_;
};

}  // namespace varnel::auth
