#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace varnel::core {
namespace {

namespace json = boost::json;

double read_back(const std::string& text) {
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  EXPECT_EQ(ec, std::errc()) << text;
  EXPECT_EQ(end, text.data() + text.size()) << text;
  return d;
}

TEST(JsonText, DoublesTakeTheirShortestFormAndReadBackExactly) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {-0.0, "-0"},
      {1.0 / 3.0, "0.3333333333333333"},
      {7.331697883714794E-1, "0.7331697883714794"},
      {2.0, "2"},
      {-1.5, "-1.5"},
      {9007199254740992.0, "9007199254740992"},      // 2^53
      {123456789012345678.0, "123456789012345680"},  // beyond 2^53: nearest double
      {1e16, "1e+16"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
  };
  for (const auto& c : cases) {
    const std::string text = json_text(json::value(c.value));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back(text)), std::bit_cast<std::uint64_t>(c.value))
        << text;
    // A JSON reader takes it as the same number.
    EXPECT_EQ(json::parse(text).to_number<double>(), c.value) << text;
  }
}

TEST(JsonText, DoublesJsonCannotHoldBecomeNull) {
  for (double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(json_text(json::array{v, 1}), "[null,1]");
  }
  // A client can send a number too large for a double; the reader makes it infinite, and the
  // text written back must still parse.
  const std::string echoed = json_text(json::parse(R"({"x":1e999,"y":-1e999})"));
  EXPECT_EQ(echoed, R"({"x":null,"y":null})");
  EXPECT_NO_THROW(json::parse(echoed));
}

TEST(JsonText, DocumentsWithoutDoublesAreWrittenAsTheLibraryWritesThem) {
  const json::value documents[] = {
      json::parse(R"({"a":[1,-2,18446744073709551615,-9223372036854775808,true,false,null],
                      "text":"quote \" back \\ slash / tab \t nl \n cr \r bs \b ff \f",
                      "unicode":"Zoë 🚀 ünïcödé","empty":{},"none":[],"":""})"),
      json::value(json::string("\x01\x1f\x7f")),
      json::value(json::object{{"nested", json::array{json::object{{"k", json::array{}}}}}}),
  };
  for (const auto& doc : documents) {
    EXPECT_EQ(json_text(doc), json::serialize(doc));
    EXPECT_EQ(json::parse(json_text(doc)), doc);
  }
}

TEST(JsonText, RowsWithDoublesParseBackToTheSameValues) {
  const json::value row = json::object{{"reading", 0.7331697883714794},
                                       {"tiny", 5e-324},
                                       {"list", json::array{0.1, 0.2, 1e300}},
                                       {"id", 42},
                                       {"name", "sensor-\"7\""}};
  const std::string text = json_text(row);
  EXPECT_EQ(text, R"({"reading":0.7331697883714794,"tiny":5e-324,"list":[0.1,0.2,1e+300],"id":42,)"
                  R"("name":"sensor-\"7\""})");
  EXPECT_EQ(json::parse(text), row);
}

}  // namespace
}  // namespace varnel::core
