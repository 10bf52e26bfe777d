/*
 * Checks how column type spellings translate between the PostgreSQL and MySQL dialects, and how a
 * type's DDL spelling and its catalogue spelling reduce to one canonical form. Both tests are
 * table-driven. In the translation table each case names its source dialect and the other dialect
 * is the target, and std::nullopt marks a type that has no counterpart.
 */
#include "providers/sql_types.hpp"

#include <gtest/gtest.h>

namespace varnel::providers {
namespace {

TEST(SqlTypes, TranslatesCatalogueSpellingsBothWays) {
  struct Case {
    const char* type;
    SqlDialect from;
    // std::nullopt means translate_column_type finds no equivalent in the target dialect.
    std::optional<std::string> expected;
  };
  const auto pg = SqlDialect::postgres;
  const auto my = SqlDialect::mysql;
  // The cases cover case folding and trimmed whitespace, a default precision for bare numeric,
  // arrays and jsonb becoming JSON, unsigned integers widening to a larger signed type, and MySQL
  // display widths being dropped.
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
  // When source and target are the same dialect, the input comes back unchanged, even for a type
  // that neither table knows.
  EXPECT_EQ(translate_column_type("whatever(1)", pg, pg), "whatever(1)");
}

// A type written by DDL and the same type read back from the catalogue must compare equal, or a
// comparison would change the column again on every run.
TEST(SqlTypes, WrittenAndCatalogueSpellingsShareOneCanonicalForm) {
  struct Case {
    const char* written;
    const char* catalogue;
    SqlDialect dialect;
  };
  const auto pg = SqlDialect::postgres;
  const auto my = SqlDialect::mysql;
  // Each pair differs only by alias, letter case or display width, such as INT against int(11) or
  // timestamptz against its long form.
  const Case same[] = {
      {"INT", "int(11)", my},
      {"BIGINT", "bigint(20)", my},
      {"BOOLEAN", "tinyint(1)", my},
      {"JSON", "longtext", my},
      {"DOUBLE", "double", my},
      {"DECIMAL(10,2)", "decimal(10,2)", my},
      {"VARCHAR(36)", "varchar(36)", my},
      {"int4", "integer", pg},
      {"varchar(40)", "character varying(40)", pg},
      {"timestamptz", "timestamp with time zone", pg},
      {"timestamp(3)", "timestamp(3) without time zone", pg},
      {"decimal(12,2)", "numeric(12,2)", pg},
  };
  for (const Case& c : same) {
    EXPECT_EQ(canonical_column_type(c.written, c.dialect),
              canonical_column_type(c.catalogue, c.dialect))
        << c.written;
  }
  // A real change of size, length or signedness must stay visible, so INT UNSIGNED must not fold
  // into int(11).
  const Case different[] = {
      {"INT", "bigint(20)", my},       {"VARCHAR(40)", "varchar(80)", my},
      {"integer", "interval", pg},     {"character varying(40)", "character varying(80)", pg},
      {"INT UNSIGNED", "int(11)", my},
  };
  for (const Case& c : different) {
    EXPECT_NE(canonical_column_type(c.written, c.dialect),
              canonical_column_type(c.catalogue, c.dialect))
        << c.written;
  }
}

}  // namespace
}  // namespace varnel::providers
