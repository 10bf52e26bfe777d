#include "auth/wire.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/crypto.hpp"
#include "core/ids.hpp"
#include "core/url_encoding.hpp"

namespace varnel::auth {
namespace {

TEST(Wire, NormalizesEmailAddresses) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  Ada@Example.COM ", "ada@example.com"},
      {"a.b+tag@sub.example.org", "a.b+tag@sub.example.org"},
      {"", std::nullopt},
      {"ada", std::nullopt},
      {"@example.com", std::nullopt},
      {"ada@", std::nullopt},
      {"ada@localhost", std::nullopt},
      {"ada@example.", std::nullopt},
      {"a@b@example.com", std::nullopt},
      {"ada lovelace@example.com", std::nullopt},
      {"ada@example.com\r\nBcc: victim@example.com", std::nullopt},
      {"<ada@example.com>", std::nullopt},
      {"ada@example.com,eve@example.com", std::nullopt},
      {std::string(250, 'a') + "@example.com", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(wire::normalize_email(raw), expected) << raw;
}

TEST(Wire, ParsesAndEncodesQueryStrings) {
  const auto q = wire::parse_query(
      "grant_type=password&redirect_to=varnel%3A%2F%2Flocalhost%2Fx%3Fa%3D1&scope=&x=a+b&x=second"
      "&bad=%zz");
  EXPECT_EQ(q.at("grant_type"), "password");
  EXPECT_EQ(q.at("redirect_to"), "varnel://localhost/x?a=1");
  EXPECT_EQ(q.at("scope"), "");
  EXPECT_EQ(q.at("x"), "a b");      // the first of repeated names
  EXPECT_FALSE(q.contains("bad"));  // a malformed escape is not passed through
  EXPECT_EQ(core::percent_encode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(Wire, FormatsTimesAndCountsCharacters) {
  EXPECT_EQ(wire::iso_time(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(wire::iso_time(1'767'323'045'678), "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(wire::utf8_length("abcdef"), 6u);
  EXPECT_EQ(wire::utf8_length("äöüßé"), 5u);  // ten bytes, five characters
}

TEST(Crypto, IdentifiersAndCodesHaveTheirShapes) {
  const std::string id = core::new_uuid();
  EXPECT_TRUE(core::is_uuid(id));
  EXPECT_EQ(id[14], '4');
  EXPECT_FALSE(core::is_uuid("not-a-uuid"));
  EXPECT_FALSE(core::is_uuid("3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b2g"));
  EXPECT_NE(core::new_uuid(), core::new_uuid());
  for (int i = 0; i < 200; ++i) {
    const std::string code = six_digit_code();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  }
  EXPECT_EQ(random_token().size(), 43u);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace varnel::auth
