/*
 * Converts between database text and JSON values in both directions. On the way in, number_or_text
 * keeps a number only when it survives as a JSON number with the same value, and iso_timestamp
 * turns a space-separated timestamp into ISO 8601 form. parse_pg_array reads a brace-delimited
 * array literal through ArrayParser, handing each element's text to a caller's converter. On the
 * way out, bind_text gives the text a JSON value is bound as, and to_pg_array_literal writes an
 * array back in brace form with every scalar quoted.
 */
#include "providers/values.hpp"
#include "core/json_text.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace varnel::providers {
namespace {

// Integers beyond ±2^53 are kept as text, because a double cannot hold every integer past that
// size.
constexpr std::int64_t kMaxSafeInteger = 9007199254740992;  // 2^53

// A decimal reduced to sign, significant digits and exponent, so "1.10", "1.1" and "11e-1"
// compare equal.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty means zero
  long exponent = 0;   // value = 0.digits × 10^exponent
  bool operator==(const Decimal&) const = default;
};

// Example: "-0012.3400e2" reads a minus sign, digits "00123400", point 4 and exp10 2; the first
// nonzero digit is at 2, so exponent = 4 − 2 + 2 = 4 and digits "1234", that is −0.1234 × 10^4 =
// −1234.
std::optional<Decimal> parse_decimal(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  std::string digits;
  long point = -1;
  bool any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
      any = true;
    } else if (c == '.' && point < 0) {
      point = static_cast<long>(digits.size());
    } else {
      break;
    }
  }
  if (!any) return std::nullopt;
  long exp10 = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    // from_chars accepts a leading '-' but not '+', so a '+' after the 'e' is skipped first; "1e"
    // with nothing after it fails.
    auto [ptr, ec] = std::from_chars(text.data() + i + (i < text.size() && text[i] == '+' ? 1 : 0),
                                     text.data() + text.size(), exp10);
    if (ec != std::errc()) return std::nullopt;
    i = static_cast<std::size_t>(ptr - text.data());
  }
  if (i != text.size()) return std::nullopt;
  if (point < 0) point = static_cast<long>(digits.size());
  std::size_t first = digits.find_first_not_of('0');
  // All zeros, such as "-0.00", become a non-negative zero with empty digits and exponent 0, so
  // every spelling of zero compares equal.
  if (first == std::string::npos) {
    d.negative = false;
    return d;  // zero
  }
  std::size_t last = digits.find_last_not_of('0');
  d.exponent = point - static_cast<long>(first) + exp10;
  d.digits = digits.substr(first, last - first + 1);
  return d;
}

}  // namespace

std::string double_text(double value) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars without a format gives the shortest text that reads back to the same double.
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

boost::json::value number_or_text(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  // Plain integers: exact when within ±2^53.
  if (!body.empty() && body.find_first_not_of("-0123456789") == std::string_view::npos) {
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec == std::errc() && ptr == body.data() + body.size() && v <= kMaxSafeInteger &&
        v >= -kMaxSafeInteger) {
      return v;
    }
    // Integers out of range, including ones too large for int64, stay as the caller's text with
    // any '+' kept.
    return boost::json::string(text);
  }
  auto original = parse_decimal(body);
  if (!original) return boost::json::string(text);  // NaN, Infinity, anything odd
  double d = std::strtod(std::string(body).c_str(), nullptr);
  if (!std::isfinite(d)) return boost::json::string(text);
  // The double is printed back and both decimals compared: "0.1" prints as "0.1" and becomes a
  // number, while "0.10000000000000001" reads to the same double, prints as "0.1" and stays text.
  auto round_trip = parse_decimal(double_text(d));
  if (round_trip && *round_trip == *original) return d;
  return boost::json::string(text);
}

std::string iso_timestamp(std::string_view text) {
  // Years BC and the special values have no ISO 8601 spelling that every reader accepts.
  if (text.size() < 19 || text.find(" BC") != std::string_view::npos || text[10] != ' ' ||
      text[4] != '-') {
    return std::string(text);
  }
  // Only text with '-' at index 4 and a space at index 10 is rewritten, so "YYYY-MM-DD
  // hh:mm:ss+05" becomes "YYYY-MM-DDThh:mm:ss+05:00"; text shorter than 19 characters, such as a
  // special value, is returned as given.
  std::string out(text);
  out[10] = 'T';
  // The zone: "+00", "+05:30", "-03:00:00" after the time part.
  std::size_t zone = out.find_first_of("+-", 19);
  if (zone != std::string::npos) {
    std::string offset = out.substr(zone);
    if (offset.size() == 3) offset += ":00";  // "+00" → "+00:00"
    out = out.substr(0, zone) + offset;
  }
  return out;
}

namespace {

// Reads one brace level at a time by recursive descent, with pos_ as the only cursor. text_ and
// element_ are held by reference, so the parser must not outlive the literal or the converter;
// parse_pg_array meets this by parsing at once.
class ArrayParser {
 public:
  ArrayParser(std::string_view text, char delimiter, const ElementConverter& element)
      : text_(text), delim_(delimiter), element_(element) {}

  std::optional<boost::json::array> parse() {
    // Only the part after '=' is parsed; the dimension bounds themselves are not checked.
    if (!text_.empty() && text_.front() == '[') {  // dimension decoration "[1:3]={…}"
      auto eq = text_.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      pos_ = eq + 1;
    }
    skip_space();
    auto out = parse_level();
    skip_space();
    // Fails unless the whole text is one array with nothing but whitespace after its closing
    // brace.
    if (!out || pos_ != text_.size()) return std::nullopt;
    return out;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  std::optional<boost::json::array> parse_level() {
    if (pos_ >= text_.size() || text_[pos_] != '{') return std::nullopt;
    ++pos_;
    boost::json::array out;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return out;
    }
    for (;;) {
      skip_space();
      if (pos_ >= text_.size()) return std::nullopt;
      char c = text_[pos_];
      if (c == '{') {
        auto nested = parse_level();
        if (!nested) return std::nullopt;
        out.emplace_back(std::move(*nested));
      } else if (c == '"') {
        ++pos_;
        std::string value;
        for (;;) {
          if (pos_ >= text_.size()) return std::nullopt;
          char q = text_[pos_++];
          // Inside quotes a backslash keeps the next character as it is, and a quoted NULL goes to
          // the converter as text instead of becoming null.
          if (q == '\\') {
            if (pos_ >= text_.size()) return std::nullopt;
            value.push_back(text_[pos_++]);
          } else if (q == '"') {
            break;
          } else {
            value.push_back(q);
          }
        }
        out.emplace_back(element_(value));
      } else {
        std::string value;
        while (pos_ < text_.size() && text_[pos_] != delim_ && text_[pos_] != '}') {
          // Unquoted text runs to the delimiter or '}', a backslash keeping the next character;
          // leading space was already skipped and trailing space is trimmed next.
          if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
          value.push_back(text_[pos_++]);
        }
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
          value.pop_back();
        }
        // Only these three spellings of an unquoted NULL give a JSON null.
        if (value.size() == 4 && (value == "NULL" || value == "null" || value == "Null")) {
          out.emplace_back(nullptr);
        } else {
          out.emplace_back(element_(value));
        }
      }
      skip_space();
      if (pos_ >= text_.size()) return std::nullopt;
      if (text_[pos_] == delim_) {
        ++pos_;
        continue;
      }
      if (text_[pos_] == '}') {
        ++pos_;
        return out;
      }
      return std::nullopt;
    }
  }

  std::string_view text_;
  char delim_;
  const ElementConverter& element_;
  std::size_t pos_ = 0;
};

// Every scalar is quoted with '"' and '\' escaped, so a string "NULL" stays a string: ["a\"b",
// null, [1]] becomes {"a\"b",NULL,{"1"}}, and an empty array becomes {}.
void append_literal(std::string& out, const boost::json::array& array) {
  out.push_back('{');
  bool first = true;
  for (const auto& v : array) {
    if (!first) out.push_back(',');
    first = false;
    if (v.is_null()) {
      out += "NULL";
    } else if (v.is_array()) {
      append_literal(out, v.get_array());
    } else {
      out.push_back('"');
      for (char c : bind_text(v)) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      out.push_back('"');
    }
  }
  out.push_back('}');
}

}  // namespace

std::optional<boost::json::array> parse_pg_array(std::string_view literal, char delimiter,
                                                 const ElementConverter& element) {
  return ArrayParser(literal, delimiter, element).parse();
}

std::string to_pg_array_literal(const boost::json::array& array) {
  std::string out;
  append_literal(out, array);
  return out;
}

// Null binds as empty text; arrays and objects bind as their JSON text.
std::string bind_text(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
      return std::string(value.get_string());
    case boost::json::kind::bool_:
      return value.get_bool() ? "true" : "false";
    case boost::json::kind::int64:
      return std::to_string(value.get_int64());
    case boost::json::kind::uint64:
      return std::to_string(value.get_uint64());
    case boost::json::kind::double_:
      return double_text(value.get_double());
    case boost::json::kind::null:
      return {};
    default:
      return core::json_text(value);
  }
}

}  // namespace varnel::providers
