/*
 * Percent escapes byte by byte: percent_decode refuses an incomplete or non-hex escape and %00 and
 * turns '+' into a space only when asked; percent_encode writes each byte outside the unreserved
 * set as upper-case %XX.
 */
#include "core/url_encoding.hpp"

#include "core/encoding.hpp"

namespace varnel::core {

std::optional<std::string> percent_decode(std::string_view text, PlusSign plus,
                                          PercentDecodeError* error) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // The index checks make a '%' in either of the last two positions a malformed escape instead
      // of a read past the end, so "ab%4" fails.
      const int hi = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        if (error != nullptr) *error = PercentDecodeError::malformed_escape;
        return std::nullopt;
      }
      if (hi == 0 && lo == 0) {
        if (error != nullptr) *error = PercentDecodeError::encoded_nul;
        return std::nullopt;
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      // Skips both hex digits; the loop's own increment then moves past the second.
      i += 2;
    } else if (c == '+' && plus == PlusSign::space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High nibble, then low: a space becomes %20 and byte 0xE9 becomes %E9.
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0f]);
    }
  }
  return out;
}

}  // namespace varnel::core
