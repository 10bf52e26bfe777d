/*
 * Checks make_valid_utf8 over a table: valid text, NUL bytes included, is kept, and each bad
 * sequence or run of bad bytes becomes a single U+FFFD.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace varnel::core {
namespace {

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, InvalidBytesBecomeOneReplacementEach) {
  struct Case {
    std::string name, in, out;
  };
  // Unlike echo_value, which writes one U+FFFD per bad byte, these expectations collapse a
  // sequence such as the overlong C0 AF into one mark.
  const Case cases[] = {
      {"plain ASCII", "Access denied for user 'app'", "Access denied for user 'app'"},
      {"valid multi-byte", "Åström 陳大文 😀", "Åström 陳大文 😀"},
      {"latin-1 byte", "caf\xE9 closed", "caf" + kBad + " closed"},
      {"stray continuation", "a\x80" "b", "a" + kBad + "b"},
      {"run of junk is one mark", "x\xFF\xFE\xFDy", "x" + kBad + "y"},
      {"cut-off sequence at the end", "end\xE2\x82", "end" + kBad},
      {"cut-off sequence before ASCII", "\xE2\x82" "A", kBad + "A"},
      {"overlong slash", "\xC0\xAF", kBad},
      {"overlong three-byte", "\xE0\x80\xAF", kBad},
      {"surrogate", "\xED\xA0\x80", kBad},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kBad},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    const std::string out = make_valid_utf8(c.in);
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_TRUE(is_valid_utf8(out)) << c.name;
    // Ties the two functions together: an input counts as valid exactly when repairing it changes
    // nothing.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.name;
  }
}

}  // namespace
}  // namespace varnel::core
