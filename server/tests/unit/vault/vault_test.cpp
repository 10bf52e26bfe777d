#include "vault/vault.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/encoding.hpp"

namespace varnel::vault {
namespace {

const std::string kKey = Vault::generate_key();
const std::string kOtherKey = Vault::generate_key();

TEST(Vault, RoundTripsAnyValue) {
  const Vault vault(kKey);
  for (std::string secret : {std::string(), std::string("postgres://u:p@h/db"),
                             std::string(100000, 'x'), std::string("\0\x01\xff", 3)}) {
    const std::string sealed = vault.seal(secret);
    EXPECT_THAT(sealed, testing::StartsWith("v1:"));
    EXPECT_EQ(sealed.find(secret.empty() ? "\x01" : secret), std::string::npos);
    EXPECT_EQ(vault.open(sealed), secret);
  }
}

TEST(Vault, EveryValueGetsItsOwnNonce) {
  const Vault vault(kKey);
  std::set<std::string> nonces;
  for (int i = 0; i < 500; ++i) {
    const auto raw = core::base64_decode(vault.seal("same secret").substr(3));
    ASSERT_TRUE(raw);
    nonces.insert(raw->substr(0, 12));
  }
  EXPECT_EQ(nonces.size(), 500u);
}

TEST(Vault, TamperedOrForeignValuesDoNotOpen) {
  const Vault vault(kKey);
  const std::string sealed = vault.seal("secret", "projects/1/password");
  auto raw = *core::base64_decode(sealed.substr(3));

  std::vector<std::string> bad;
  for (std::size_t at : {std::size_t{0}, std::size_t{12}, raw.size() - 1}) {  // nonce, body, tag
    std::string flipped = raw;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    bad.push_back("v1:" + core::base64_encode(flipped));
  }
  bad.push_back("v1:" + core::base64_encode(raw.substr(0, raw.size() - 1)));  // truncated
  bad.push_back("v2:" + sealed.substr(3));                                    // unknown version
  bad.push_back("v1:not base64!");
  bad.push_back("v1:" + core::base64_encode("short"));
  bad.push_back("plain text");
  for (const auto& value : bad) {
    EXPECT_THROW(vault.open(value, "projects/1/password"), VaultError) << value;
  }
  // Copied to another row, the value no longer opens.
  EXPECT_THROW(vault.open(sealed, "projects/2/password"), VaultError);
  EXPECT_EQ(vault.open(sealed, "projects/1/password"), "secret");
}

TEST(Vault, WrongKeyFailsClearlyAndOldKeysStillRead) {
  const Vault old_vault(kOtherKey);
  const std::string sealed = old_vault.seal("secret");
  const Vault wrong(kKey);
  try {
    wrong.open(sealed);
    FAIL() << "opened with the wrong key";
  } catch (const VaultError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("wrong vault key"));
  }
  const Vault rotated(kKey, {kOtherKey});
  EXPECT_EQ(rotated.open(sealed), "secret");
  EXPECT_FALSE(rotated.uses_current_key(sealed));
  const std::string resealed = rotated.seal("secret");
  EXPECT_TRUE(rotated.uses_current_key(resealed));
  EXPECT_THROW(old_vault.open(resealed), VaultError);  // new values use the new key only
}

TEST(Vault, MalformedKeysAreRefused) {
  for (const char* key : {"", "short", "AAAA", "not base64 at all, not at all, not at all!!"}) {
    EXPECT_THROW(Vault{key}, VaultError) << key;
  }
  EXPECT_THROW(Vault(kKey, {"AAAA"}), VaultError);
}

}  // namespace
}  // namespace varnel::vault
