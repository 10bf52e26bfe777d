#include "core/ids.hpp"

#include <gtest/gtest.h>

#include <set>

namespace varnel::core {
namespace {

TEST(Uuid, NewIdsAreCanonicalVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const std::string id = new_uuid();
    ASSERT_TRUE(is_uuid(id)) << id;
    EXPECT_EQ(normalize_uuid(id), id) << "already lower-case canonical";
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 500u);
}

TEST(Uuid, CheckAcceptsOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b2a", true},
      {"3F1C2A9E-5B7D-4C1E-9A2B-8D6F0E4C3B2A", true},
      {"3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b2g", false},    // not hex
      {"3f1c2a9e5b7d4c1e9a2b8d6f0e4c3b2a", false},        // no hyphens
      {"{3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b2a}", false},  // braces
      {"3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b2", false},     // short
      {"3f1c2a9e-5b7d-4c1e-9a2b-8d6f0e4c3b2a ", false},
      {"3f1c2a9e-5b7d4-c1e-9a2b-8d6f0e4c3b2a", false},  // hyphen out of place
      {"", false},
      {"../../etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_uuid(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace varnel::core
