#pragma once
// Encryption of secrets at rest: AES-256-GCM with a random 96-bit nonce per value. Sealed form:
// "v1:" + base64(nonce | ciphertext | tag). Old keys may be given to read values sealed before a
// key rotation; new values are always sealed with the current key.
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::vault {

// Bad key, unknown format, wrong key or a value changed after sealing.
struct VaultError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Vault {
 public:
  // Keys are base64 of exactly 32 bytes. Throws VaultError for a malformed key.
  explicit Vault(std::string_view key_b64, const std::vector<std::string>& old_keys_b64 = {});
  ~Vault();
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // `context` (optional) binds the value to where it is stored, e.g. "<project id>/mysql_password":
  // a value copied to another place then fails to open.
  std::string seal(std::string_view plaintext, std::string_view context = {}) const;
  std::string open(std::string_view sealed, std::string_view context = {}) const;

  // True when `sealed` opens with the current key (no re-sealing needed).
  bool uses_current_key(std::string_view sealed, std::string_view context = {}) const;

  // A fresh random key in the form the constructor takes.
  static std::string generate_key();

 private:
  using Key = std::array<unsigned char, 32>;
  std::vector<Key> keys_;  // [0] is the current key
};

}  // namespace varnel::vault
