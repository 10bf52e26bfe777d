#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/encoding.hpp"
#include "core/error_ref.hpp"
#include "core/logging.hpp"

namespace varnel::core {
namespace {

TEST(ErrorRef, FormAndFreshness) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string ref = new_error_ref();
    ASSERT_TRUE(is_error_ref(ref)) << ref;
    seen.insert(ref);
  }
  EXPECT_EQ(seen.size(), 1000u);

  for (const char* bad : {"ERR-abc", "ERR-ABCDEFGH", "err-abcdefgh", "ERR-abcdefghi",
                          "ERR_abcdefgh", "ERR-abcd efg", ""}) {
    EXPECT_FALSE(is_error_ref(bad)) << bad;
  }
}

TEST(Encoding, Base64RoundTripsAndRejectsNonCanonicalText) {
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\0\xff\x10 binary", 10), random_bytes(33)}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
    EXPECT_EQ(base64url_encode(bytes).find_first_of("+/="), std::string::npos);
  }
  for (const char* bad : {"abc", "a===", "ab=c", "ab c", "a-b_", "Zm9v\n"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
  EXPECT_FALSE(base64url_decode("a+b/"));
}

TEST(Encoding, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("secret", "secret"));
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_FALSE(constant_time_equal("secret", "secreT"));
  EXPECT_FALSE(constant_time_equal("secret", "secret2"));
}

TEST(Redact, HidesCredentialsInCauses) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"could not connect to postgres://admin:hunter2@db.example:5432/app",
       "could not connect to postgres://admin:***@db.example:5432/app"},
      {"host=db password=hunter2 user=x", "host=db password=*** user=x"},
      {"PASSWORD='a b c' next", "PASSWORD=*** next"},
      {"Authorization: Bearer eyJhbGciOi.x.y failed", "Authorization: Bearer *** failed"},
      {"duplicate key value violates unique constraint",
       "duplicate key value violates unique constraint"},
      {"mongodb+srv://u:p@cluster0/x", "mongodb+srv://u:***@cluster0/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out);
}

}  // namespace
}  // namespace varnel::core
