#pragma once
// Small cryptographic helpers of the accounts module: hashes for stored tokens, random secrets,
// identifiers and six-digit codes. Randomness comes from the OpenSSL generator.
#include <string>
#include <string_view>

namespace varnel::auth {

// Lower-case hex of SHA-256(data). Stored instead of refresh tokens and link tokens.
std::string sha256_hex(std::string_view data);

// Raw HMAC-SHA-256 bytes.
std::string hmac_sha256(std::string_view key, std::string_view data);

// An HMAC-SHA-256 key prepared once: signing with it skips the per-call algorithm lookup of the
// one-shot function (a large share of the cost of each access-token check). Thread-safe.
class HmacKey {
 public:
  explicit HmacKey(std::string_view key);
  ~HmacKey();
  HmacKey(const HmacKey&) = delete;
  HmacKey& operator=(const HmacKey&) = delete;
  std::string sign(std::string_view data) const;

 private:
  void* mac_ = nullptr;       // EVP_MAC
  void* template_ = nullptr;  // EVP_MAC_CTX, keyed; copied for every use
};

// Lower-case hex of HMAC-SHA-256; stored instead of six-digit codes, so a copy of the table
// alone does not give the codes away (a plain hash of six digits is reversed in a moment).
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

// `bytes` random bytes as base64url text (32 bytes → 43 characters).
std::string random_token(std::size_t bytes = 32);

// Six decimal digits, uniformly distributed, leading zeros kept.
std::string six_digit_code();

}  // namespace varnel::auth
