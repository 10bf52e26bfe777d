#include "providers/kind.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace varnel::providers {
namespace {

// The texts are stored in every project row; they must read back as the same kind.
TEST(ProviderKind, StoredTextsAndDatabaseTypes) {
  struct Case {
    std::string_view text;
    Kind kind;
    std::string_view db_type;
  };
  const Case cases[] = {
      {"supabase", Kind::supabase, "postgres"},
      {"neon", Kind::neon, "postgres"},
      {"custom_postgres", Kind::custom_postgres, "postgres"},
      {"firebase", Kind::firebase, "firestore"},
      {"mongodb", Kind::mongodb, "mongodb"},
      {"mysql", Kind::mysql, "mysql"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_kind(c.text), c.kind) << c.text;
    EXPECT_EQ(to_string(c.kind), c.text);
    EXPECT_EQ(db_type_of(c.kind), c.db_type) << c.text;
  }
}

TEST(ProviderKind, OnlyExactTextsParse) {
  for (std::string_view text : {"", "Neon", " mysql", "mysql ", "postgres", "firestore", "sql"}) {
    EXPECT_FALSE(parse_kind(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace varnel::providers
