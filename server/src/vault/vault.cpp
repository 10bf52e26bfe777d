/*
 * Seals and opens secret strings with AES-256-GCM under a list of 32-byte keys, where the first
 * key seals and any key may open. Seal draws a fresh nonce, feeds the optional context in as
 * authenticated data, and returns the prefix followed by base64 of nonce, ciphertext and tag. Open
 * decodes that form through decode_sealed, then tries each key in turn through try_open until one
 * verifies the tag. uses_current_key runs the same check with the first key only. Decoded key
 * bytes and failed or unwanted plaintexts are wiped with OPENSSL_cleanse.
 */
#include "vault/vault.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "core/encoding.hpp"

namespace varnel::vault {

namespace {

// Format marker; decode_sealed refuses any string that does not start with it.
constexpr std::string_view kPrefix = "v1:";
// Nonce length in bytes, set explicitly as the GCM IV length when sealing and when opening.
constexpr std::size_t kNonce = 12;
// GCM tag length in bytes, stored right after the ciphertext.
constexpr std::size_t kTag = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The unique_ptr frees the context on every return and on every VaultError thrown after it; a null
// from OpenSSL becomes a VaultError here.
CipherContext new_context() {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw VaultError("cannot create a cipher context");
  return ctx;
}

// Reinterprets the view's bytes for OpenSSL calls, without copying.
const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// The current key is pushed first, so keys_[0] seals, and old keys follow in the order given; the
// first malformed key throws and stops construction.
Vault::Vault(std::string_view key_b64, const std::vector<std::string>& old_keys_b64) {
  auto add = [this](std::string_view text, const char* which) {
    auto raw = core::base64_decode(text);
    if (!raw || raw->size() != 32) {
      throw VaultError(std::string(which) + " is not the base64 form of 32 bytes");
    }
    Key key{};
    // The decoded buffer is wiped right after the copy, so the key bytes remain only in keys_,
    // which the destructor wipes.
    std::copy(raw->begin(), raw->end(), key.begin());
    OPENSSL_cleanse(raw->data(), raw->size());
    keys_.push_back(key);
  };
  add(key_b64, "the vault key");
  for (const auto& old : old_keys_b64) add(old, "an old vault key");
}

Vault::~Vault() {
  for (auto& key : keys_) OPENSSL_cleanse(key.data(), key.size());
}

// Produces 32 random bytes, the exact length the constructor checks for.
std::string Vault::generate_key() { return core::base64_encode(core::random_bytes(32)); }

std::string Vault::seal(std::string_view plaintext, std::string_view context) const {
  const std::string nonce = core::random_bytes(kNonce);
  std::string out = nonce;
  // Sizes the buffer for nonce, ciphertext and tag: a 5-byte plaintext gives 12 + 5 + 16 = 33
  // bytes, and cipher points just past the nonce.
  out.resize(kNonce + plaintext.size() + kTag);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonce;

  auto ctx = new_context();
  int len = 0;
  // The cipher is chosen first, then the IV length, and only then are the key and nonce given,
  // because the IV length has to be set before the nonce is supplied.
  bool ok =
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keys_.front().data(), bytes(nonce)) == 1;
  // With a null output buffer the context is only authenticated, not encrypted; opening under a
  // different context then fails the tag check. An empty context is skipped, so it behaves the
  // same as no context.
  if (ok && !context.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(context),
                           static_cast<int>(context.size())) == 1;
  }
  if (ok && !plaintext.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes(plaintext),
                           static_cast<int>(plaintext.size())) == 1;
  }
  // The tag goes directly after the ciphertext, which completes the nonce | ciphertext | tag
  // layout that try_open splits.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + plaintext.size(), &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, cipher + plaintext.size()) == 1;
  if (!ok) throw VaultError("encryption failed");
  return std::string(kPrefix) + core::base64_encode(out);
}

namespace {

// Decrypts with one key; false when the tag does not match.
bool try_open(const std::array<unsigned char, 32>& key, const std::string& raw,
              std::string_view context, std::string& plaintext) {
  // decode_sealed guarantees at least nonce plus tag bytes, so this cannot underflow; 33 raw bytes
  // give a 5-byte plaintext.
  const std::size_t size = raw.size() - kNonce - kTag;
  plaintext.assign(size, '\0');
  auto ctx = new_context();
  int len = 0;
  // The final 16 bytes are the tag.
  std::string tag = raw.substr(kNonce + size);
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(raw)) == 1;
  if (ok && !context.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(context),
                           static_cast<int>(context.size())) == 1;
  }
  if (ok && size > 0) {
    ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &len,
                           bytes(raw) + kNonce, static_cast<int>(size)) == 1;
  }
  // The expected tag has to be set before the final call, which fails when the computed tag does
  // not match.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + size,
                           &len) == 1;
  // Wipes whatever was decrypted before the tag was rejected, so the caller's buffer does not keep
  // unauthenticated bytes.
  if (!ok) OPENSSL_cleanse(plaintext.data(), plaintext.size());
  return ok;
}

// Rejects a missing prefix, bad base64, and anything too short to hold a nonce and a tag, before
// any key is tried.
std::string decode_sealed(std::string_view sealed) {
  if (sealed.substr(0, kPrefix.size()) != kPrefix) {
    throw VaultError("not a sealed value (expected the prefix \"v1:\")");
  }
  auto raw = core::base64_decode(sealed.substr(kPrefix.size()));
  if (!raw || raw->size() < kNonce + kTag) throw VaultError("sealed value is malformed");
  return std::move(*raw);
}

}  // namespace

// Keys are tried as current first, then old ones in the order given, and the first key whose tag
// verifies wins; try_open resizes the shared plaintext buffer on every attempt.
std::string Vault::open(std::string_view sealed, std::string_view context) const {
  const std::string raw = decode_sealed(sealed);
  std::string plaintext;
  for (const auto& key : keys_) {
    if (try_open(key, raw, context, plaintext)) return plaintext;
  }
  throw VaultError("cannot open a sealed value: wrong vault key, or the value was changed");
}

// Only keys_[0] is tried; the decrypted text is wiped because the caller only wants the yes or no
// answer.
bool Vault::uses_current_key(std::string_view sealed, std::string_view context) const {
  const std::string raw = decode_sealed(sealed);
  std::string plaintext;
  const bool ok = try_open(keys_.front(), raw, context, plaintext);
  OPENSSL_cleanse(plaintext.data(), plaintext.size());
  return ok;
}

}  // namespace varnel::vault
