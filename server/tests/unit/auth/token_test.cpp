#include "auth/token.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/encoding.hpp"

namespace varnel::auth {
namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef-test";
constexpr std::int64_t kNow = 1'800'000'000;

boost::json::object claims(std::int64_t exp = kNow + 3600) {
  return {{"sub", "3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b21"},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"exp", exp},
          {"iat", kNow}};
}

std::string b64(std::string_view s) { return core::base64url_encode(s); }

TEST(TokenCodec, RoundTripKeepsClaims) {
  TokenCodec codec(kSecret);
  auto c = claims();
  c["user_metadata"] = {{"display_name", "Ada Lovelace"}};
  const auto check = codec.verify(codec.sign(c), "authenticated", kNow);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check.claims.at("sub").as_string(), "3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b21");
  EXPECT_EQ(check.claims.at("user_metadata").at("display_name").as_string(), "Ada Lovelace");
}

TEST(TokenCodec, ExpiryHonoursTheLeewayAndStillReturnsClaims) {
  TokenCodec codec(kSecret, std::chrono::seconds(10));
  const std::string token = codec.sign(claims(kNow));
  EXPECT_TRUE(codec.verify(token, "authenticated", kNow + 10).ok());
  const auto late = codec.verify(token, "authenticated", kNow + 11);
  EXPECT_EQ(late.status, TokenStatus::expired);
  EXPECT_EQ(late.claims.at("sub").as_string(), "3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b21");
}

TEST(TokenCodec, RefusesOtherKeysAudiencesAndAlgorithms) {
  TokenCodec codec(kSecret);
  TokenCodec other("another-secret-of-at-least-32-characters!!");
  EXPECT_EQ(codec.verify(other.sign(claims()), "authenticated", kNow).status,
            TokenStatus::bad_signature);
  EXPECT_EQ(codec.verify(codec.sign(claims()), "service", kNow).status,
            TokenStatus::wrong_audience);

  const std::string payload = boost::json::serialize(claims());
  // "none" with an empty signature, and an algorithm we never issue, signed with our key.
  EXPECT_EQ(codec
                .verify(b64(R"({"alg":"none","typ":"JWT"})") + "." + b64(payload) + ".",
                        "authenticated", kNow)
                .status,
            TokenStatus::bad_algorithm);
  const std::string hs512 = b64(R"({"alg":"HS512","typ":"JWT"})") + "." + b64(payload);
  EXPECT_EQ(codec.verify(hs512 + "." + b64("sig"), "authenticated", kNow).status,
            TokenStatus::bad_algorithm);
  EXPECT_EQ(codec
                .verify(b64(R"({"typ":"JWT"})") + "." + b64(payload) + "." + b64("sig"),
                        "authenticated", kNow)
                .status,
            TokenStatus::bad_algorithm);
}

TEST(TokenCodec, TamperedPayloadFailsTheSignature) {
  TokenCodec codec(kSecret);
  const std::string token = codec.sign(claims());
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  auto c = claims();
  c["sub"] = "00000000-0000-4000-8000-000000000000";
  const std::string tampered =
      token.substr(0, first + 1) + b64(boost::json::serialize(c)) + token.substr(second);
  EXPECT_EQ(codec.verify(tampered, "authenticated", kNow).status, TokenStatus::bad_signature);

  // Flipping one signature character that carries full bits.
  std::string flipped = token;
  flipped[second + 1] = flipped[second + 1] == 'A' ? 'B' : 'A';
  EXPECT_EQ(codec.verify(flipped, "authenticated", kNow).status, TokenStatus::bad_signature);
}

TEST(TokenCodec, MalformedTokensAreRefusedWithoutThrowing) {
  TokenCodec codec(kSecret);
  const std::string good = codec.sign(claims());
  const std::string header = good.substr(0, good.find('.'));
  const std::vector<std::string> cases = {
      "",
      "abc",
      "a.b",
      "a.b.c.d",
      good + ".",
      "..",
      "!!!." + good.substr(good.find('.') + 1),          // header not base64url
      b64("not json") + good.substr(good.find('.')),     // header not JSON
      b64("[1,2]") + good.substr(good.find('.')),        // header not an object
      header + "=" + good.substr(good.find('.')),        // padding
      header + "." + b64("{\"sub\":") + "." + b64("x"),  // payload not JSON
      std::string(20000, 'a') + "." + "b" + "." + "c",   // oversized
  };
  for (const auto& token : cases) {
    const auto check = codec.verify(token, "authenticated", kNow);
    EXPECT_FALSE(check.ok()) << token.substr(0, 80);
    EXPECT_TRUE(check.claims.empty()) << token.substr(0, 80);
  }
}

TEST(TokenCodec, ClaimsWithoutExpiryOrSubjectAreRefused) {
  TokenCodec codec(kSecret);
  auto no_exp = claims();
  no_exp.erase("exp");
  auto text_sub = claims();
  text_sub["sub"] = 42;
  EXPECT_EQ(codec.verify(codec.sign(no_exp), "authenticated", kNow).status,
            TokenStatus::missing_claims);
  EXPECT_EQ(codec.verify(codec.sign(text_sub), "authenticated", kNow).status,
            TokenStatus::missing_claims);
}

TEST(TokenCodec, TimeClaimsOutOfRangeAreRefusedNotConverted) {
  // Each value would overflow or be meaningless as whole seconds; a signed token carrying one
  // must be refused, never wrapped into a far-future expiry.
  TokenCodec codec(kSecret);
  const std::vector<std::pair<std::string, boost::json::value>> cases = {
      {"exp", 1e308},
      {"exp", -1e308},
      {"exp", 9.3e18},
      {"exp", static_cast<std::uint64_t>(18'446'744'073'709'551'615ULL)},
      {"exp", std::int64_t{9'223'372'036'854'775'807}},
      {"exp", std::int64_t{-1}},
      {"exp", "1800003600"},
      {"iat", 1e308},
      {"iat", std::int64_t{-5}},
  };
  for (const auto& [name, value] : cases) {
    auto c = claims();
    c[name] = value;
    EXPECT_EQ(codec.verify(codec.sign(c), "authenticated", kNow).status,
              TokenStatus::missing_claims)
        << name << " = " << boost::json::serialize(value);
  }
  // A fractional expiry in range is honoured as its whole seconds.
  auto fractional = claims();
  fractional["exp"] = static_cast<double>(kNow) + 0.5;
  EXPECT_TRUE(codec.verify(codec.sign(fractional), "authenticated", kNow).ok());
  EXPECT_EQ(codec.verify(codec.sign(fractional), "authenticated", kNow + 11).status,
            TokenStatus::expired);
}

TEST(TokenCodec, ShortSecretIsRejected) {
  EXPECT_THROW(TokenCodec("too-short"), std::invalid_argument);
}

}  // namespace
}  // namespace varnel::auth
