/*
 * Wraps OpenSSL for the accounts module: one-shot SHA-256 and HMAC-SHA-256 digests, a reusable
 * keyed HMAC context, and hex encoding of their raw output. Random material comes from
 * core::random_bytes, either as base64url text or reduced to uniform six-digit codes.
 */
#include "auth/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/encoding.hpp"

namespace varnel::auth {
namespace {

// Each byte becomes two lower-case digits, high nibble first, so 0x3f gives "3f" and the output is
// always twice the input length.
std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(size * 2, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return to_hex(digest, sizeof digest);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The one-shot HMAC call returns null on failure; the key length is narrowed to int for its
  // signature.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
           &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

HmacKey::HmacKey(std::string_view key) {
  // The algorithm is fetched and keyed once here. On any failure both handles are released before
  // throwing (freeing a null handle is a no-op in OpenSSL), so a half-built key never escapes.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (!ctx || EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                           params) != 1) {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    throw std::runtime_error("HMAC-SHA-256 is not available");
  }
  mac_ = mac;
  template_ = ctx;
}

HmacKey::~HmacKey() {
  EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(template_));
  EVP_MAC_free(static_cast<EVP_MAC*>(mac_));
}

std::string HmacKey::sign(std::string_view data) const {
  // Each call works on its own copy of the keyed template, so concurrent callers never share
  // mutable context; the copy is freed before any throw.
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(static_cast<const EVP_MAC_CTX*>(template_));
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  const bool ok =
      ctx &&
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
      EVP_MAC_final(ctx, digest, &length, sizeof digest) == 1;
  EVP_MAC_CTX_free(ctx);
  if (!ok) throw std::runtime_error("HMAC-SHA-256 failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view data) {
  const std::string mac = hmac_sha256(key, data);
  return to_hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

std::string random_token(std::size_t bytes) {
  return core::base64url_encode(core::random_bytes(bytes));
}

std::string six_digit_code() {
  // Rejection sampling keeps every code equally likely.
  constexpr std::uint32_t range = 1'000'000;
  // limit is the largest multiple of 1,000,000 not above UINT32_MAX: 4294967295 % 1000000 =
  // 967295, so limit = 4294000000 and each remainder has exactly 4294 accepted values.
  constexpr std::uint32_t limit = UINT32_MAX - (UINT32_MAX % range);
  for (;;) {
    const std::string raw = core::random_bytes(4);
    std::uint32_t value = 0;
    std::memcpy(&value, raw.data(), sizeof value);
    if (value >= limit) continue;
    std::string code = std::to_string(value % range);
    // Left-pads with zeros, so a value of 42 yields "000042".
    return std::string(6 - code.size(), '0') + code;
  }
}

}  // namespace varnel::auth
