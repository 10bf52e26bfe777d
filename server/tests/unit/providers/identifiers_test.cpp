#include "providers/identifiers.hpp"

#include <gtest/gtest.h>

#include "providers/errors.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {
namespace {

TEST(Quoting, DoublesTheQuoteCharacterAndRefusesWhatCannotBeQuoted) {
  struct Case {
    std::string name, pg, mysql;
  };
  const Case cases[] = {
      {"users", "\"users\"", "`users`"},
      {"Order Items", "\"Order Items\"", "`Order Items`"},
      {"a\"b", "\"a\"\"b\"", "`a\"b`"},
      {"a`b", "\"a`b\"", "`a``b`"},
      {"x\"; DROP TABLE users; --", "\"x\"\"; DROP TABLE users; --\"",
       "`x\"; DROP TABLE users; --`"},
      {"ünï😀", "\"ünï😀\"", "`ünï😀`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_pg_identifier(c.name), c.pg) << c.name;
    EXPECT_EQ(quote_mysql_identifier(c.name), c.mysql) << c.name;
  }
  EXPECT_THROW(quote_pg_identifier(""), ProviderError);
  EXPECT_THROW(quote_mysql_identifier(std::string("a\0b", 3)), ProviderError);
}

TEST(Patterns, LikeWildcardsAndRegexMetacharactersMatchThemselves) {
  EXPECT_EQ(contains_pattern("ann"), "%ann%");
  EXPECT_EQ(contains_pattern("50%_off\\"), "%50\\%\\_off\\\\%");
  EXPECT_EQ(contains_pattern(""), "%%");
  EXPECT_EQ(escape_regex("a.b*(c)"), "a\\.b\\*\\(c\\)");
  EXPECT_EQ(escape_regex("^$|?+[]{}/\\-"), "\\^\\$\\|\\?\\+\\[\\]\\{\\}\\/\\\\\\-");
}

TEST(QualifiedNames, OneDotSeparatesSchemaFromTable) {
  EXPECT_FALSE(split_qualified_name("users").schema);
  auto q = split_qualified_name("auth.users");
  ASSERT_TRUE(q.schema);
  EXPECT_EQ(*q.schema, "auth");
  EXPECT_EQ(q.name, "users");
  EXPECT_EQ(split_qualified_name("a.b.c").name, "b.c");
  EXPECT_FALSE(split_qualified_name(".users").schema);
  EXPECT_FALSE(split_qualified_name("users.").schema);
}

TEST(Paging, ClampsLimitAndOffsetAndRefusesUnknownDirections) {
  struct Case {
    std::int64_t limit, offset;
    std::string dir;
    std::int64_t want_limit, want_offset;
    bool desc;
  };
  const Case cases[] = {
      {25, 0, "", 25, 0, false},        {0, -5, "asc", 1, 0, false},
      {-3, 10, "desc", 1, 10, true},    {5000, 7, "DESC", 1000, 7, true},
      {1000, 0, "ASC", 1000, 0, false},
  };
  for (const auto& c : cases) {
    RowsRequest r;
    r.limit = c.limit;
    r.offset = c.offset;
    r.order_dir = c.dir;
    auto p = check_paging(r);
    EXPECT_EQ(p.limit, c.want_limit);
    EXPECT_EQ(p.offset, c.want_offset);
    EXPECT_EQ(p.descending, c.desc);
  }
  for (std::string bad : {"up", "asc; DROP TABLE x", "descending", " asc"}) {
    RowsRequest r;
    r.order_dir = bad;
    try {
      check_paging(r);
      ADD_FAILURE() << bad;
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::invalid_request);
      EXPECT_EQ(e.http_status(), 400);
    }
  }
}

}  // namespace
}  // namespace varnel::providers
