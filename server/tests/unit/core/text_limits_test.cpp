/*
 * Checks the text bounding helpers. echo_value caps a value at kEchoChars characters and puts a
 * three-byte mark after the cut, and it turns any bytes into valid UTF-8 with no line breaks or
 * NULs. bounded_text caps at a given count but keeps line breaks, and is_valid_utf8 judges each
 * result.
 */
#include "core/text_limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnel::core {
namespace {

// Characters (code points) of a valid UTF-8 text.
std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  // A byte starts a character unless its top two bits are 10, so é (C3 A9) counts once: C3&C0 is
  // C0, while A9&C0 is 80.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(EchoValue, BoundsLongValuesAndMarksTheCut) {
  const std::string huge(2 * 1024 * 1024, 'a');
  const std::string echoed = echo_value(huge);
  EXPECT_EQ(chars(echoed), kEchoChars + 1);
  EXPECT_EQ(echoed.substr(echoed.size() - 3), "\xE2\x80\xA6");
  // A value of exactly kEchoChars characters comes back unchanged, so the mark appears only past
  // the limit.
  EXPECT_EQ(echo_value(std::string(kEchoChars, 'b')), std::string(kEchoChars, 'b'));

  // Counted in characters and never cut inside one.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // é
  // The input is 300 two-byte characters, or 600 bytes, so the cut must fall after kEchoChars
  // characters and never between the two bytes of one.
  const std::string cut = echo_value(accents);
  EXPECT_TRUE(is_valid_utf8(cut));
  EXPECT_EQ(chars(cut), kEchoChars + 1);
}

TEST(EchoValue, MakesAnyBytesSafeToShowAndLog) {
  struct Case {
    std::string in, out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"line\nforged INFO line", "line forged INFO line"},
      {std::string("nul\0byte", 8), "nul byte"},
      {"\xFF", fffd},
      {"a\xC3", "a" + fffd},                            // cut sequence
      {"\xC0\xAF", fffd + fffd},                        // overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},   // emoji stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(echo_value(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(echo_value(c.in)));
  }
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_TRUE(is_valid_utf8(""));
}

TEST(BoundedText, KeepsLineBreaksAndBoundsTheWhole) {
  EXPECT_EQ(bounded_text("LINE 1: x\nLINE 2", 100), "LINE 1: x\nLINE 2");
  EXPECT_EQ(bounded_text("abcdef", 3), "abc\xE2\x80\xA6");
  EXPECT_EQ(make_valid_utf8("ok\xFF"), "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace varnel::core
