/*
 * Serializes a boost::json value into compact JSON text by recursing on its kind. Integers and
 * doubles are written with std::to_chars, and strings go through a hand-written escaper.
 * append_value is the recursive core and json_text wraps it. append_json_double and
 * append_json_string are also offered on their own to callers that build text piece by piece.
 * Object members keep the object's iteration order, and no whitespace is added.
 */
#include "core/json_text.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>

namespace varnel::core {
namespace {

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // 24 characters cover the longest 64-bit integer: 20 for "-9223372036854775808", and 20 digits
  // for the unsigned maximum.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Arrays and objects recurse into their elements, so nesting depth is bounded only by the value
// itself.
void append_value(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      return;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return;
    case boost::json::kind::int64:
      append_integer(out, value.get_int64());
      return;
    case boost::json::kind::uint64:
      append_integer(out, value.get_uint64());
      return;
    case boost::json::kind::double_:
      append_json_double(out, value.get_double());
      return;
    case boost::json::kind::string:
      append_json_string(out, value.get_string());
      return;
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case boost::json::kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        // Keys use the same escaping as string values.
        append_json_string(out, member.key());
        out.push_back(':');
        append_value(out, member.value());
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_json_double(std::string& out, double value) {
  // Infinity and NaN have no JSON spelling; null keeps the output parseable.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];  // the longest shortest form, "-2.2250738585072014e-308", has 24
  // to_chars without a format argument gives the shortest text that reads back as the same double,
  // e.g. 0.1 gives "0.1".
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

std::string json_text(const boost::json::value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Bytes that need no escape are copied in runs rather than one by one.
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and above pass through unchanged, so UTF-8 sequences are kept as they are. Only
    // control bytes, the quote and the backslash are escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  // Flushes the run after the last escaped byte. With no escapes at all, this is the whole text.
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

}  // namespace varnel::core
