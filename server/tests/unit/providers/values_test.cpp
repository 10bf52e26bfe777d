/*
 * Tests helpers that move values between database text and JSON. number_or_text keeps a value as a
 * JSON number only when the number reads back exactly, and otherwise returns the text as a JSON
 * string. iso_timestamp reformats PostgreSQL timestamp output, parse_pg_array and
 * to_pg_array_literal read and write array literals, bind_text spells JSON values as parameter
 * text, and the core base64 helpers round-trip bytes. Expected results are compared as serialised
 * JSON, so boost::json's number formatting, such as 1.5E0, is part of what is checked.
 */
#include "providers/values.hpp"
#include "core/encoding.hpp"

#include <gtest/gtest.h>

namespace varnel::providers {
namespace {

TEST(NumberOrText, KeepsExactValuesAsNumbersAndTheRestAsText) {
  struct Case {
    std::string text;
    std::string json;  // serialised result
  };
  // Integers past 2^53 or past 64 bits, decimals with more digits than a double keeps, overflowing
  // exponents and non-finite spellings all come back as strings.
  const Case cases[] = {
      {"0", "0"},
      {"-42", "-42"},
      {"9007199254740992", "9007199254740992"},      // 2^53: still exact
      {"9007199254740993", "\"9007199254740993\""},  // 2^53+1: a double would change it
      {"-9223372036854775808", "\"-9223372036854775808\""},
      {"18446744073709551615", "\"18446744073709551615\""},
      {"1.5", "1.5E0"},
      {"1.10", "1.1E0"},  // trailing zero: same value
      {"0.1", "1E-1"},
      {"123456789012345678.5", "\"123456789012345678.5\""},
      {"3.14159265358979323846264", "\"3.14159265358979323846264\""},
      {"1e400", "\"1e400\""},
      {"NaN", "\"NaN\""},
      {"Infinity", "\"Infinity\""},
      {"-Infinity", "\"-Infinity\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(boost::json::serialize(number_or_text(c.text)), c.json) << c.text;
}

TEST(IsoTimestamp, ConvertsPostgresIsoOutput) {
  // The space becomes T and a bare hour offset such as +00 gains :00; text that is not a plain
  // timestamp, such as infinity or a BC date, passes through unchanged.
  EXPECT_EQ(iso_timestamp("2024-05-01 10:00:00+00"), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(iso_timestamp("2024-05-01 10:00:00.123456+05:30"), "2024-05-01T10:00:00.123456+05:30");
  EXPECT_EQ(iso_timestamp("2024-05-01 10:00:00"), "2024-05-01T10:00:00");
  EXPECT_EQ(iso_timestamp("2024-05-01 10:00:00-03"), "2024-05-01T10:00:00-03:00");
  EXPECT_EQ(iso_timestamp("infinity"), "infinity");
  EXPECT_EQ(iso_timestamp("0044-03-15 12:00:00+00 BC"), "0044-03-15 12:00:00+00 BC");
}

TEST(PgArrays, ParsesLiteralsIncludingQuotingNullsAndNesting) {
  // as_text keeps every element as a string, and as_number applies number_or_text to each unquoted
  // element.
  auto as_text = [](std::string_view e) { return boost::json::value(boost::json::string(e)); };
  auto as_number = [](std::string_view e) { return number_or_text(e); };
  struct Case {
    std::string literal;
    bool numbers;
    std::string json;
  };
  // Quoted elements keep commas, escaped quotes and backslashes. A bare NULL becomes null, but a
  // quoted "NULL" stays a string. A [0:1]= bounds prefix is skipped, and spaces around unquoted
  // elements are trimmed.
  const Case cases[] = {
      {"{}", false, "[]"},
      {"{1,2,NULL}", true, "[1,2,null]"},
      {"{{1,2},{3,4}}", true, "[[1,2],[3,4]]"},
      {R"({"a,b","say \"hi\"","back\\slash",NULL,"NULL"})", false,
       R"(["a,b","say \"hi\"","back\\slash",null,"NULL"])"},
      {"[0:1]={x,y}", false, R"(["x","y"])"},
      {"{ spaced , out }", false, R"(["spaced","out"])"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_pg_array(
        c.literal, ',', c.numbers ? ElementConverter(as_number) : ElementConverter(as_text));
    ASSERT_TRUE(parsed) << c.literal;
    EXPECT_EQ(boost::json::serialize(*parsed), c.json) << c.literal;
  }
  // An empty literal, a missing brace, an unclosed quote or trailing text gives an empty optional
  // rather than a throw.
  for (std::string bad : {"", "{1,2", "1,2}", "{\"open}", "{1}x"}) {
    EXPECT_FALSE(parse_pg_array(bad, ',', as_text)) << bad;
  }
}

TEST(PgArrays, LiteralWrittenForABoundValueReadsBackTheSame) {
  auto original =
      boost::json::parse(R"(["plain","with,comma","q\"uote","back\\slash",null,"NULL",["n"]])")
          .as_array();
  // Every string is quoted and nested arrays become inner braces; only JSON null is written as a
  // bare NULL, so the string "NULL" stays distinct from null.
  const std::string literal = to_pg_array_literal(original);
  EXPECT_EQ(literal, R"({"plain","with,comma","q\"uote","back\\slash",NULL,"NULL",{"n"}})");
  auto back = parse_pg_array(
      literal, ',', [](std::string_view e) { return boost::json::value(boost::json::string(e)); });
  ASSERT_TRUE(back);
  // Reading the literal back must give the same array, including the nested array and both NULL
  // forms.
  EXPECT_EQ(*back, original);
}

TEST(BindText, SpellsEachJsonKindAsTheDatabaseReadsIt) {
  // Strings are bound raw without JSON quotes, while objects and arrays are bound as serialised
  // JSON text.
  EXPECT_EQ(bind_text(boost::json::value("x")), "x");
  EXPECT_EQ(bind_text(boost::json::value(true)), "true");
  EXPECT_EQ(bind_text(boost::json::value(-7)), "-7");
  EXPECT_EQ(bind_text(boost::json::value(0.25)), "0.25");
  EXPECT_EQ(bind_text(boost::json::parse(R"({"a":[1,"b"]})")), R"({"a":[1,"b"]})");
}

TEST(Base64, RoundTripsBinaryAndRefusesBrokenText) {
  // The explicit length of ten keeps the leading NUL byte, which a plain literal would end at.
  const std::string bytes("\x00\xff\x10 binary\n", 10);
  // Encoding every prefix from 0 to 10 bytes covers each length modulo three, and so each padding
  // case.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    auto encoded = core::base64_encode(bytes.substr(0, n));
    auto decoded = core::base64_decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes.substr(0, n));
  }
  EXPECT_EQ(core::base64url_encode("\xfb\xff"), "-_8");
  // Input of the wrong length, or with a character outside the alphabet, decodes to an empty
  // optional.
  EXPECT_FALSE(core::base64_decode("abc"));
  EXPECT_FALSE(core::base64_decode("a*cd"));
}

}  // namespace
}  // namespace varnel::providers
