/*
 * Tests JSON encoding in the rest layer. append_json_string must escape any byte sequence so a
 * JSON parser returns it exactly. encode_rows must type each row value by its Field's ColumnType
 * and nest embedded fields as objects. Each Field gives a key, a column type, the index of its
 * value in the row, an embed flag and child fields.
 */
#include "rest/encode.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace varnel::rest {
namespace {

TEST(Encode, StringsSurviveARoundTripThroughAJsonParser) {
  // The string mixes quotes, backslashes, control bytes, non-ASCII UTF-8, a closing script tag and
  // a NUL, which is appended separately so the literal does not end at it.
  const std::string nasty =
      std::string("quote\" back\\slash \n\r\t\b\f ctl\x01\x1f é ✓ </script>") +
      std::string(1, '\0') + "end";
  std::string out;
  append_json_string(out, nasty);
  EXPECT_EQ(boost::json::parse(out).as_string(), nasty);
}

TEST(Encode, RowsAreTypedByTheirColumns) {
  std::vector<Field> fields{
      {"flag", ColumnType::boolean, 0, false, {}},   {"n", ColumnType::integer, 1, false, {}},
      {"money", ColumnType::numeric, 2, false, {}},  {"doc", ColumnType::json, 3, false, {}},
      {"when", ColumnType::timestamp, 4, false, {}}, {"gone", ColumnType::text, 5, false, {}},
      {"nan", ColumnType::numeric, 6, false, {}},    {"f", ColumnType::floating, 7, false, {}},
  };
  // The embed field's own value sits at index 8 and is not printed; its child at index 9 becomes
  // the nested object.
  fields.push_back(
      {"project", ColumnType::text, 8, true, {{"name", ColumnType::text, 9, false, {}}}});
  const store::Row row{std::int64_t{1},
                       std::int64_t{42},
                       std::string("12.50"),
                       std::string(R"({"a":[1,null]})"),
                       std::string("2024-05-01T10:00:00.000Z"),
                       std::monostate{},
                       std::string("NaN"),
                       1.0 / 3,
                       std::string("p1"),
                       std::string("Project")};
  const auto parsed = boost::json::parse(encode_rows({row}, fields, false));
  // Integer 1 becomes true for a boolean column, and numeric text is written as a bare number that
  // keeps 12.50. JSON text is embedded as parsed JSON, monostate becomes null, and numeric text
  // that is not a number, such as NaN, stays a string.
  EXPECT_EQ(parsed, boost::json::parse(
                        R"([{"flag":true,"n":42,"money":12.50,"doc":{"a":[1,null]},
                            "when":"2024-05-01T10:00:00.000Z","gone":null,"nan":"NaN",
                            "f":0.3333333333333333,"project":{"name":"Project"}}])"));
  const store::Row orphan{false,
                          std::int64_t{0},
                          std::monostate{},
                          std::monostate{},
                          std::monostate{},
                          std::monostate{},
                          std::monostate{},
                          std::monostate{},
                          std::monostate{},
                          std::string("dangling")};
  // With the last argument true, null fields are left out, and an embed whose own column is null
  // is dropped even though its child holds a value.
  const auto stripped = boost::json::parse(encode_rows({orphan}, fields, true));
  EXPECT_EQ(stripped, boost::json::parse(R"([{"flag":false,"n":0}])"));
}

}  // namespace
}  // namespace varnel::rest
