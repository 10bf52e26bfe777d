#include "auth/password.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel::auth {
namespace {

TEST(Password, HashVerifiesOnlyTheRightPassword) {
  const std::string hash = hash_password("correct horse");
  EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << hash;
  EXPECT_TRUE(verify_password("correct horse", hash));
  EXPECT_FALSE(verify_password("correct horsE", hash));
  EXPECT_FALSE(verify_password("", hash));
  // Salted: the same password never gives the same string twice.
  EXPECT_NE(hash, hash_password("correct horse"));
}

TEST(Password, NonAsciiAndEmbeddedNulPasswordsAreHashedWhole) {
  const std::string with_nul("pass\0word", 9);
  const std::string hash = hash_password(with_nul);
  EXPECT_TRUE(verify_password(with_nul, hash));
  EXPECT_FALSE(verify_password("pass", hash));  // nothing is cut at the NUL
  const std::string umlauts = hash_password("Grüße123");
  EXPECT_TRUE(verify_password("Grüße123", umlauts));
}

TEST(Password, ParsesOnlyArgon2idStringsWithSaneCosts) {
  const std::string good = hash_password("pw123456", PasswordParams{1, 64, 1});
  const auto parsed = parse_phc(good);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (PasswordParams{1, 64, 1}));
  EXPECT_TRUE(verify_password("pw123456", good));

  const std::string tail =
      good.substr(good.find("$", std::string("$argon2id$v=19$m=64,t=1,p=1").size()));
  const std::vector<std::string> refused = {
      "",
      "plain-text-password",
      "$argon2i$v=19$m=64,t=1,p=1" + tail,        // other variant
      "$argon2id$v=16$m=64,t=1,p=1" + tail,       // other version
      "$argon2id$v=19$m=64,t=1" + tail,           // missing p
      "$argon2id$v=19$t=1,m=64,p=1" + tail,       // order
      "$argon2id$v=19$m=4194304,t=1,p=1" + tail,  // 4 GiB of memory
      "$argon2id$v=19$m=64,t=1000,p=1" + tail,    // absurd time
      "$argon2id$v=19$m=64,t=0,p=1" + tail,       // zero time
      "$argon2id$v=19$m=-64,t=1,p=1" + tail,
      "$argon2id$v=19$m=64,t=1,p=1$",            // no salt or hash
      "$argon2id$v=19$m=64,t=1,p=1$c2FsdA$!!!",  // hash not base64
  };
  for (const auto& phc : refused) {
    EXPECT_FALSE(parse_phc(phc)) << phc;
    EXPECT_FALSE(verify_password("pw123456", phc)) << phc;
  }
}

TEST(Password, RehashIsNeededWhenTheCostChanged) {
  const std::string cheap = hash_password("pw123456", PasswordParams{1, 64, 1});
  EXPECT_FALSE(needs_rehash(cheap, PasswordParams{1, 64, 1}));
  EXPECT_TRUE(needs_rehash(cheap, PasswordParams{}));
  EXPECT_TRUE(needs_rehash("not a hash", PasswordParams{}));
}

}  // namespace
}  // namespace varnel::auth
