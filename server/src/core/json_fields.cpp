/*
 * Reads typed members of a parsed JSON object for request handling. Absent or wrong-type members
 * give a fallback instead of an error. Only integer_field throws: an ApiError 400 when a present
 * value cannot be read as a whole number. The string readers share trim. integer_field accepts
 * JSON integers, integral doubles and decimal strings.
 */
#include "core/json_fields.hpp"

#include <charconv>
#include <limits>

#include "core/api_error.hpp"

namespace varnel::core {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  // Text that is all blanks gives an empty view, so substr is never reached with npos.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> string_field(const boost::json::object& body, std::string_view name) {
  const auto* v = body.if_contains(name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::string raw_text_field(const boost::json::object& body, std::string_view name) {
  return string_field(body, name).value_or(std::string());
}

std::string text_field(const boost::json::object& body, std::string_view name) {
  const auto* v = body.if_contains(name);
  if (v == nullptr || !v->is_string()) return {};
  return std::string(trim(v->get_string()));
}

std::int64_t integer_field(const boost::json::object& body, std::string_view name,
                           std::int64_t fallback) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const auto* v = body.if_contains(name);
  if (v == nullptr || v->is_null()) return fallback;
  if (v->is_int64()) return v->get_int64();
  // For example, 18446744073709551615 sent as an unsigned integer comes back as the int64 maximum.
  if (v->is_uint64()) {
    return v->get_uint64() > static_cast<std::uint64_t>(kMax)
               ? kMax
               : static_cast<std::int64_t>(v->get_uint64());
  }
  // Doubles outside the int64 range would make the cast undefined; they are not whole numbers
  // this reader can give back.
  if (v->is_double()) {
    const double d = v->get_double();
    // The bounds sit just inside ±2^63 (about 9.22e18), so the cast is defined. The round trip
    // through int64 rejects fractions: 3.0 gives 3, while 3.5 falls through to the error.
    if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
      return static_cast<std::int64_t>(d);
    }
  }
  if (v->is_string()) {
    const std::string_view t = trim(v->get_string());
    if (t.empty()) return fallback;
    std::int64_t n = 0;
    // from_chars takes no '+'; "+-1" must stay an error.
    const std::string_view digits = t.front() == '+' ? t.substr(1) : t;
    const bool signed_twice = t.front() == '+' && !digits.empty() && digits.front() == '-';
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!signed_twice && !digits.empty() && ec == std::errc() &&
        end == digits.data() + digits.size())
      return n;
  }
  // Reached by booleans, arrays and objects, and by doubles or strings that failed the checks
  // above.
  throw ApiError(400, std::string(name) + " must be a whole number");
}

}  // namespace varnel::core
