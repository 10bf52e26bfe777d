/*
 * Turns request values into store::Value cells of a column's type. from_json takes body members
 * and passes JSON strings on to from_text, which picks a small parser by ColumnType. Each parser
 * trims spaces, tabs and newlines and throws RestError 400 on bad input: 22007 for bad timestamp
 * and date text, 22P02 for other bad text, and 22003 for integers out of range. Numeric values
 * stay exact decimal text on PostgreSQL and become doubles on any other dialect. is_json_number is
 * the number grammar that encode.cpp also uses.
 */
#include "rest/convert.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/ids.hpp"
#include "core/text_limits.hpp"
#include "rest/errors.hpp"
#include "store/values.hpp"
#include "core/json_text.hpp"

namespace varnel::rest {
namespace {

// Timestamp and date columns get 22007 and every other type 22P02; the offending text is echoed
// through core::echo_value.
RestError invalid(ColumnType type, std::string_view text) {
  const bool time = type == ColumnType::timestamp || type == ColumnType::date;
  return RestError(400, time ? "22007" : "22P02",
                   "invalid input syntax for type " + std::string(type_name(type)) + ": \"" +
                       core::echo_value(text) + "\"");
}

// Only space, tab and newline are stripped, so a value with a carriage return or other whitespace
// stays invalid.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

store::Value integer_from(std::string_view raw, ColumnType type) {
  const std::string_view s = trim(raw);
  std::int64_t v = 0;
  const char* begin = s.data();
  // from_chars takes no '+', so the sign is stepped over and "+5" reads as 5.
  if (!s.empty() && s.front() == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  // Range is checked before syntax, so "99999999999999999999" fails with 22003 rather than 22P02;
  // the message names bigint whatever the column.
  if (ec == std::errc::result_out_of_range) {
    throw RestError(400, "22003",
                    "value \"" + core::echo_value(s) + "\" is out of range for type bigint");
  }
  // A value with trailing characters such as "12abc" leaves end short of the text and is invalid;
  // the error echoes the untrimmed input.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) throw invalid(type, raw);
  return v;
}

store::Value float_from(std::string_view raw, ColumnType type) {
  const std::string s(trim(raw));
  // Needed because strtod on "" reads nothing and leaves end at the start, which equals the end of
  // an empty string and would pass as 0.
  if (s.empty()) throw invalid(type, raw);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // isfinite turns away "inf", "nan" and overflows like "1e999", which strtod returns as infinity.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) throw invalid(type, raw);
  return v;
}

store::Value numeric_from(std::string_view raw, store::Dialect dialect) {
  const std::string_view s = trim(raw);
  // The '+' is dropped, so "+1.50" is kept as "1.50".
  const std::string_view digits = !s.empty() && s.front() == '+' ? s.substr(1) : s;
  if (!is_json_number(digits)) {
    // Leading zeros and a bare leading dot are still numbers: let strtod have the last word.
    char* end = nullptr;
    const std::string copy(digits);
    const double v = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(v) ||
        copy.find_first_of("xXnNiI") != std::string::npos) {
      throw invalid(ColumnType::numeric, raw);
    }
  }
  // PostgreSQL keeps the exact decimal; SQLite stores a double.
  if (dialect == store::Dialect::postgres) return std::string(digits);
  // Other dialects get the nearest double, so "0.10" loses its trailing zero and "0.1" its
  // exactness.
  return std::strtod(std::string(digits).c_str(), nullptr);
}

store::Value boolean_from(std::string_view raw) {
  std::string s(trim(raw));
  // ASCII lowercasing lets "TRUE", "Yes" and "ON" match the lists below.
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (s == "true" || s == "t" || s == "yes" || s == "y" || s == "on" || s == "1") return true;
  if (s == "false" || s == "f" || s == "no" || s == "n" || s == "off" || s == "0") return false;
  throw invalid(ColumnType::boolean, raw);
}

}  // namespace

// Follows the JSON number grammar: optional '-', no '+', no leading zeros, at least one digit
// after '.' and after the exponent mark. "1." and "1e" fail, and an empty text fails at the first
// check.
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  // A leading zero takes one digit only, so "012" stops at index 1 and fails the final full-length
  // check.
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

store::Value from_text(const Column& column, std::string_view text, store::Dialect dialect) {
  switch (column.type) {
    // Text columns keep the value untrimmed; every other type trims first.
    case ColumnType::text:
      return std::string(text);
    case ColumnType::uuid: {
      auto v = core::normalize_uuid(trim(text));
      if (!v) throw invalid(column.type, text);
      return std::move(*v);
    }
    case ColumnType::integer:
      return integer_from(text, column.type);
    case ColumnType::floating:
      return float_from(text, column.type);
    case ColumnType::numeric:
      return numeric_from(text, dialect);
    case ColumnType::boolean:
      return boolean_from(text);
    case ColumnType::json: {
      boost::system::error_code ec;
      const auto parsed = boost::json::parse(text, ec);
      if (ec) throw invalid(column.type, text);
      // Stored as core::json_text of the parsed value, so the original spelling of the text is not
      // kept.
      return core::json_text(parsed);
    }
    case ColumnType::timestamp: {
      auto v = store::normalize_timestamp(text);
      if (!v) throw invalid(column.type, text);
      return std::move(*v);
    }
    case ColumnType::date: {
      auto v = store::normalize_date(text);
      if (!v) throw invalid(column.type, text);
      return std::move(*v);
    }
  }
  // Reached only by a ColumnType value that no case handles.
  return std::string(text);
}

store::Value from_json(const Column& column, const boost::json::value& value,
                       store::Dialect dialect) {
  // JSON null is SQL NULL for every column type.
  if (value.is_null()) return std::monostate{};
  // json columns take any JSON value, strings included, as its JSON text.
  if (column.type == ColumnType::json) return core::json_text(value);
  // Every other column reads a JSON string through from_text, so a body value "42" goes through
  // integer parsing.
  if (const auto* s = value.if_string()) return from_text(column, std::string_view(*s), dialect);
  switch (column.type) {
    case ColumnType::text:
      // A non-string value in a text column is stored as its JSON text: 5 becomes "5", true
      // becomes "true".
      return core::json_text(value);
    case ColumnType::integer:
      if (const auto* i = value.if_int64()) return *i;
      if (const auto* u = value.if_uint64()) {
        // Boost.JSON yields uint64 only for integers above the int64 range, so any value reaching
        // this branch beyond INT64_MAX is 22003.
        if (*u > static_cast<std::uint64_t>(INT64_MAX)) {
          throw RestError(400, "22003", "value is out of range for type bigint");
        }
        return static_cast<std::int64_t>(*u);
      }
      if (const auto* d = value.if_double()) {
        // Whole doubles below 9e18 in magnitude fit int64: 1e2 becomes 100, while 3.5 falls
        // through to the 22P02 below.
        if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 9.0e18) {
          return static_cast<std::int64_t>(*d);
        }
      }
      break;
    case ColumnType::floating:
    case ColumnType::numeric:
      if (value.is_number()) {
        if (column.type == ColumnType::numeric && dialect == store::Dialect::postgres) {
          // Numeric on PostgreSQL keeps the number's JSON text instead of going through a double.
          return core::json_text(value);
        }
        return value.to_number<double>();
      }
      break;
    case ColumnType::boolean:
      if (const auto* b = value.if_bool()) return *b;
      break;
    default:
      break;
  }
  // Arrays, objects and mismatched scalars end here, echoed as JSON text; uuid, timestamp and date
  // columns reach it through default for any non-string.
  throw invalid(column.type, core::json_text(value));
}

}  // namespace varnel::rest
