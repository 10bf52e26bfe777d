/*
 * Bounds request text for error answers and logs with one walker: it copies valid UTF-8 sequences
 * whole, writes U+FFFD for each invalid byte, and stops with an ellipsis at the character limit;
 * echo_value also blanks ASCII control bytes.
 */
#include "core/text_limits.hpp"

#include <algorithm>
#include <cstdint>

#include "core/utf8.hpp"

namespace varnel::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // …

std::string limited(std::string_view text, std::size_t max_chars, bool blank_controls) {
  std::string out;
  out.reserve(std::min(text.size(), max_chars * 2) + kEllipsis.size());
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Checked before each character is read, so the ellipsis appears only when bytes remain; a
    // text of exactly max_chars characters ends without one.
    if (chars == max_chars) {
      out += kEllipsis;
      break;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else if (n == 1) {
      const auto c = static_cast<unsigned char>(text[i]);
      const bool control = c < 0x20 || c == 0x7F;
      out.push_back(blank_controls && control ? ' ' : text[i]);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
    ++chars;
  }
  return out;
}

}  // namespace

std::string echo_value(std::string_view value) { return limited(value, kEchoChars, true); }

std::string bounded_text(std::string_view text, std::size_t max_chars) {
  return limited(text, max_chars, false);
}

}  // namespace varnel::core
