#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "core/encoding.hpp"
#include "providers/errors.hpp"
#include "providers/firebase_provider.hpp"
#include "providers/values.hpp"

namespace varnel::providers {
namespace {

std::string unbase64url(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4) text.push_back('=');
  return core::base64_decode(text).value_or("");
}

TEST(ServiceAccountJwt, IsAnRs256AssertionTheKeyVerifies) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  ServiceAccount account{"p1", "svc@p1.iam.gserviceaccount.com",
                         std::string(data, static_cast<std::size_t>(n)), "kid-1"};
  BIO_free(bio);

  const std::string jwt = sign_service_account_jwt(account, "https://oauth2.example/token",
                                                   "scope-a scope-b", 1714557600);
  auto d1 = jwt.find('.'), d2 = jwt.rfind('.');
  ASSERT_NE(d1, d2);
  auto header = boost::json::parse(unbase64url(jwt.substr(0, d1))).as_object();
  EXPECT_EQ(header.at("alg"), "RS256");
  EXPECT_EQ(header.at("kid"), "kid-1");
  auto claims = boost::json::parse(unbase64url(jwt.substr(d1 + 1, d2 - d1 - 1))).as_object();
  EXPECT_EQ(claims.at("iss"), "svc@p1.iam.gserviceaccount.com");
  EXPECT_EQ(claims.at("aud"), "https://oauth2.example/token");
  EXPECT_EQ(claims.at("scope"), "scope-a scope-b");
  EXPECT_EQ(claims.at("exp").as_int64() - claims.at("iat").as_int64(), 3600);

  const std::string signed_part = jwt.substr(0, d2), signature = unbase64url(jwt.substr(d2 + 1));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key), 1);
  EXPECT_EQ(EVP_DigestVerify(
                ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);

  account.private_key = "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n";
  try {
    sign_service_account_jwt(account, "aud", "scope", 0);
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::invalid_request);
    EXPECT_EQ(std::string(e.what()).find("bm90"), std::string::npos);
  }
}

TEST(FirestoreValues, EncodeAndDecodeAreInverse) {
  const char* plain =
      R"({"s":"text","i":42,"neg":-7,"d":1.5,"b":true,"n":null,"a":["x",1,[2]],"m":{"k":{"deep":false}}})";
  const boost::json::value original = boost::json::parse(plain);
  boost::json::object typed;
  for (const auto& [k, v] : original.as_object()) typed[k] = encode_firestore_value(v);
  EXPECT_EQ(typed.at("i"), boost::json::parse(R"({"integerValue":"42"})"));
  EXPECT_EQ(typed.at("d"), boost::json::parse(R"({"doubleValue":1.5})"));
  EXPECT_EQ(typed.at("n"), boost::json::parse(R"({"nullValue":null})"));
  EXPECT_EQ(
      typed.at("m"),
      boost::json::parse(
          R"({"mapValue":{"fields":{"k":{"mapValue":{"fields":{"deep":{"booleanValue":false}}}}}}})"));
  boost::json::object back;
  for (const auto& [k, v] : typed) back[k] = decode_firestore_value(v);
  EXPECT_EQ(back, original.as_object());

  struct Case {
    std::string typed, plain;
  };
  const Case cases[] = {
      {R"({"integerValue":"9007199254740993"})", R"("9007199254740993")"},
      {R"({"doubleValue":"NaN"})", R"("NaN")"},
      {R"({"timestampValue":"2024-05-01T10:00:00.5Z"})", R"("2024-05-01T10:00:00.5Z")"},
      {R"({"geoPointValue":{"latitude":1.5}})", R"({"latitude":1.5E0,"longitude":0})"},
      {R"({"arrayValue":{}})", "[]"},
      {R"({"mapValue":{}})", "{}"},
      {R"({"bytesValue":"AQI="})", R"("AQI=")"},
      {R"({})", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boost::json::serialize(decode_firestore_value(boost::json::parse(c.typed))), c.plain)
        << c.typed;
  }
}

TEST(FirestoreIds, RefusePathTricksAndReservedNames) {
  for (std::string ok : {"customers", "a b", "(default)x", "é", "a..b", "__x"})
    EXPECT_NO_THROW(check_firestore_id(ok, "id")) << ok;
  const std::vector<std::string> bad = {
      "", ".", "..", "a/b", "__name__", std::string("a\0b", 3), std::string(1501, 'x')};
  for (const auto& id : bad) EXPECT_THROW(check_firestore_id(id, "id"), ProviderError) << id;
}

}  // namespace
}  // namespace varnel::providers
