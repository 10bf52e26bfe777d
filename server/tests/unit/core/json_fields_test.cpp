#include "core/json_fields.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <limits>

#include "core/api_error.hpp"

namespace varnel::core {
namespace {

namespace json = boost::json;

TEST(JsonFields, TextReadersTrimOnlyWhenAsked) {
  const json::object body =
      json::parse(R"({"name": "  Ada Lovelace \t\n", "blank": " \r\n", "number": 7, "null": null})")
          .as_object();
  EXPECT_EQ(text_field(body, "name"), "Ada Lovelace");
  EXPECT_EQ(raw_text_field(body, "name"), "  Ada Lovelace \t\n");
  EXPECT_EQ(string_field(body, "name"), "  Ada Lovelace \t\n");
  EXPECT_EQ(text_field(body, "blank"), "");
  for (const char* absent_or_not_text : {"number", "null", "missing"}) {
    EXPECT_EQ(text_field(body, absent_or_not_text), "") << absent_or_not_text;
    EXPECT_EQ(raw_text_field(body, absent_or_not_text), "") << absent_or_not_text;
    EXPECT_EQ(string_field(body, absent_or_not_text), std::nullopt) << absent_or_not_text;
  }
}

TEST(JsonFields, IntegerAcceptsWholeNumbersInEveryJsonSpelling) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* value;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"42", 42},      {"-3", -3},        {"18446744073709551615", kMax},  // above int64: clamped
      {"25.0", 25},    {R"(" 17 ")", 17}, {R"("+5")", 5},
      {R"("-9")", -9}, {"null", -1},  // the fallback
      {R"("  ")", -1},
  };
  for (const auto& c : cases) {
    const json::object body{{"limit", json::parse(c.value)}};
    EXPECT_EQ(integer_field(body, "limit", -1), c.expected) << c.value;
  }
  EXPECT_EQ(integer_field(json::object{}, "limit", 25), 25);
}

TEST(JsonFields, IntegerRefusesAnythingElseNamingTheField) {
  for (const char* bad : {"2.5", "1e300", "-1e300", "true", R"("1e3")", R"("12abc")", R"("+-5")",
                          R"("+")", R"("99999999999999999999")", "[1]", "{}"}) {
    const json::object body{{"offset", json::parse(bad)}};
    try {
      integer_field(body, "offset", 0);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status, 400) << bad;
      EXPECT_STREQ(e.what(), "offset must be a whole number") << bad;
    }
  }
}

}  // namespace
}  // namespace varnel::core
