#include "providers/sql_types.hpp"

#include <gtest/gtest.h>

namespace varnel::providers {
namespace {

TEST(SqlTypes, TranslatesCatalogueSpellingsBothWays) {
  struct Case {
    const char* type;
    SqlDialect from;
    std::optional<std::string> expected;
  };
  const auto pg = SqlDialect::postgres;
  const auto my = SqlDialect::mysql;
  const Case cases[] = {
      {"integer", pg, "INT"},
      {"character varying(120)", pg, "VARCHAR(120)"},
      {"  Numeric(12, 3) ", pg, "DECIMAL(12,3)"},
      {"numeric", pg, "DECIMAL(10,2)"},
      {"timestamp with time zone", pg, "DATETIME"},
      {"uuid", pg, "VARCHAR(36)"},
      {"text[]", pg, "JSON"},
      {"jsonb", pg, "JSON"},
      {"tsvector", pg, std::nullopt},
      {"int(11)", my, "integer"},
      {"tinyint(1)", my, "boolean"},
      {"int(10) unsigned", my, "bigint"},
      {"bigint(20) unsigned", my, "numeric(20,0)"},
      {"varchar(255)", my, "character varying(255)"},
      {"decimal(10,2)", my, "numeric(10,2)"},
      {"datetime", my, "timestamp without time zone"},
      {"longtext", my, "text"},
      {"enum('a','b')", my, std::nullopt},
      {"geometry", my, std::nullopt},
  };
  for (const Case& c : cases) {
    const SqlDialect to = c.from == pg ? my : pg;
    EXPECT_EQ(translate_column_type(c.type, c.from, to), c.expected) << c.type;
  }
  EXPECT_EQ(translate_column_type("whatever(1)", pg, pg), "whatever(1)");
}

}  // namespace
}  // namespace varnel::providers
