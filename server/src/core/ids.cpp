/*
 * Makes random version-4 UUIDs and checks or rewrites UUID text. is_uuid accepts only the
 * hyphenated 36-character form, in either letter case. normalize_uuid also takes braces, upper
 * case and other hyphen placements between groups of four digits, and always returns lower-case
 * 8-4-4-4-12 text.
 */
#include "core/ids.hpp"

#include "core/encoding.hpp"

namespace varnel::core {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_hex(char c) { return hex_digit_value(c) >= 0; }

}  // namespace

std::string new_uuid() {
  std::string raw = random_bytes(16);
  // Sets the high nibble of byte 6 to 4, the version.
  raw[6] = static_cast<char>((static_cast<unsigned char>(raw[6]) & 0x0f) | 0x40);
  // Sets the top two bits of byte 8 to 10, the variant.
  raw[8] = static_cast<char>((static_cast<unsigned char>(raw[8]) & 0x3f) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    const auto byte = static_cast<unsigned char>(raw[i]);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0f]);
  }
  return out;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Dashes sit at 8, 13, 18 and 23; the version and variant digits are not checked.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

std::optional<std::string> normalize_uuid(std::string_view text) {
  std::string_view s = text;
  // Braces are stripped only as a pair; a lone '{' fails later as a non-hex character.
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  std::string hex;
  hex.reserve(32);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '-') {
      // Hyphens only between groups of four digits, as PostgreSQL accepts them.
      if (hex.empty() || hex.size() % 4 != 0 || i + 1 == s.size() || s[i + 1] == '-') {
        return std::nullopt;
      }
      continue;
    }
    const int v = hex_digit_value(c);
    if (v < 0) return std::nullopt;
    // Digits are lower-cased through the table: 'A' has value 10 and becomes 'a'.
    hex.push_back(kHexDigits[v]);
  }
  // Exactly 32 digits are needed, so "{a0eebc999c0b4ef8bb6d6bb9bd380a11}" passes and a 31-digit
  // text fails.
  if (hex.size() != 32) return std::nullopt;
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(hex[i]);
  }
  return out;
}

}  // namespace varnel::core
