/*
 * Tests mask_password_literals, which replaces password literals in postgres or mysql SQL with
 * '***' and returns the removed values. Also tests scrub_secrets, which replaces those values
 * where they reappear in other text, such as a server error message. The cases fix both what
 * counts as a password position and how the lexer skips string literals, quoted names, comments
 * and dollar quotes, so the keyword inside them is ignored.
 */
#include "functions/projects/statement_masking.hpp"

#include <gtest/gtest.h>

namespace varnel::functions::proxy {
namespace {

TEST(StatementMasking, PasswordLiteralsAreMaskedAndNothingElse) {
  struct Case {
    SqlFlavour flavour;
    std::string in, out;
  };
  const auto pg = SqlFlavour::postgres;
  const auto my = SqlFlavour::mysql;
  // Every masked literal comes out as a plain '***'. E-strings, tagged or untagged dollar quotes,
  // mysql double-quoted strings and charset-prefixed strings lose their prefix and quoting. NULL
  // stays, and an unterminated literal is masked to the end of input and closed. Mysql REPLACE
  // 'old' after IDENTIFIED BY is masked, but the REPLACE function is not. Postgres block comments
  // nest, and mysql strings honour backslash escapes.
  const Case cases[] = {
      {pg, "CREATE USER app WITH PASSWORD 's3cret'", "CREATE USER app WITH PASSWORD '***'"},
      {pg, "create role app login encrypted password 'x'",
       "create role app login encrypted password '***'"},
      {pg, "ALTER ROLE app PASSWORD 'it''s' VALID UNTIL '2030-01-01'",
       "ALTER ROLE app PASSWORD '***' VALID UNTIL '2030-01-01'"},
      {pg, "ALTER USER app PASSWORD E'a\\'b'; SELECT 1", "ALTER USER app PASSWORD '***'; SELECT 1"},
      {pg, "ALTER USER app PASSWORD $$pw'x$$", "ALTER USER app PASSWORD '***'"},
      {pg, "ALTER USER app PASSWORD $k$pw$$x$k$ -- done", "ALTER USER app PASSWORD '***' -- done"},
      {pg, "ALTER USER app PASSWORD NULL", "ALTER USER app PASSWORD NULL"},
      {pg, "CREATE USER MAPPING FOR app SERVER s OPTIONS (user 'u', password 'pw')",
       "CREATE USER MAPPING FOR app SERVER s OPTIONS (user 'u', password '***')"},
      // Standard strings end at the quote even after a backslash.
      {pg, "ALTER USER a PASSWORD 'x\\'; ALTER USER b PASSWORD 'y'",
       "ALTER USER a PASSWORD '***'; ALTER USER b PASSWORD '***'"},
      // The keyword inside strings, names and comments is not one.
      {pg, "SELECT 'PASSWORD ''x''', \"password\" FROM t -- PASSWORD 'y'",
       "SELECT 'PASSWORD ''x''', \"password\" FROM t -- PASSWORD 'y'"},
      {pg, "/* PASSWORD 'a' /* nested */ PASSWORD 'b' */ SELECT 1",
       "/* PASSWORD 'a' /* nested */ PASSWORD 'b' */ SELECT 1"},
      {pg, "SELECT $1, 'PASSWORD' FROM t", "SELECT $1, 'PASSWORD' FROM t"},
      {my, "CREATE USER 'bob'@'%' IDENTIFIED BY 'p@ss'",
       "CREATE USER 'bob'@'%' IDENTIFIED BY '***'"},
      {my, "ALTER USER 'bob'@'%' IDENTIFIED WITH mysql_native_password BY \"pw\"",
       "ALTER USER 'bob'@'%' IDENTIFIED WITH mysql_native_password BY '***'"},
      {my, "ALTER USER bob IDENTIFIED BY 'new' REPLACE 'old'",
       "ALTER USER bob IDENTIFIED BY '***' REPLACE '***'"},
      {my, "GRANT ALL ON db.* TO 'u'@'h' IDENTIFIED BY PASSWORD '*ABC'",
       "GRANT ALL ON db.* TO 'u'@'h' IDENTIFIED BY PASSWORD '***'"},
      {my, "SET PASSWORD FOR 'bob'@'localhost' = 'x\\'y'",
       "SET PASSWORD FOR 'bob'@'localhost' = '***'"},
      {my, "SET PASSWORD = PASSWORD('old-style')", "SET PASSWORD = PASSWORD('***')"},
      {my, "SET PASSWORD = _utf8mb4'pw' # mine", "SET PASSWORD = '***' # mine"},
      {my, "SELECT REPLACE('a', 'b', 'c')", "SELECT REPLACE('a', 'b', 'c')"},
      {my, "SELECT `password` FROM users # IDENTIFIED BY 'z'",
       "SELECT `password` FROM users # IDENTIFIED BY 'z'"},
      {my, "CREATE USER x IDENTIFIED BY 'unterminated", "CREATE USER x IDENTIFIED BY '***'"},
  };
  for (const auto& c : cases) {
    // Printing the input on failure identifies which case broke.
    EXPECT_EQ(mask_password_literals(c.in, c.flavour).text, c.out) << c.in;
  }
}

TEST(StatementMasking, SecretsAreScrubbedFromMessagesThatQuoteThem) {
  const auto masked = mask_password_literals(
      "CREATE USER 'bob' IDENTIFIED BY 'hunter22' REPLACE 'ab'", SqlFlavour::mysql);
  ASSERT_EQ(masked.secrets.size(), 2u);
  EXPECT_EQ(masked.secrets[0], "hunter22");
  // In this message only the first secret's occurrence becomes '***', while the ab text is left as
  // it was.
  EXPECT_EQ(scrub_secrets("near 'IDENTIFIED BY 'hunter22' REPLACE 'ab'' at line 1", masked.secrets),
            "near 'IDENTIFIED BY '***' REPLACE 'ab'' at line 1");
  // With an empty secret list, the message is returned unchanged.
  EXPECT_EQ(scrub_secrets("no secret here", {}), "no secret here");
}

}  // namespace
}  // namespace varnel::functions::proxy
