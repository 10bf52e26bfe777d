/*
 * Checks UTF-8 one sequence at a time: utf8_sequence_length gives a well-formed sequence's byte
 * count or 0, make_valid_utf8 copies good sequences and turns each run of bad bytes into one
 * U+FFFD, and is_valid_utf8 stops at the first bad one.
 */
#include "core/utf8.hpp"

#include <cstddef>

namespace varnel::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// The Unicode table of well-formed byte sequences: the second byte's range depends on the first.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Allowed range of the second byte, narrowed below for the leads that would otherwise admit
  // overlong forms, surrogates or values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // Leads 0xC0 and 0xC1 start only overlong forms, so they and 0xF5 and above reach the else and
  // give 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut short at the end gives 0
  // without reading past the text.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string make_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_invalid = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      if (!in_invalid) out.append(kReplacement);
      in_invalid = true;
      ++at;
      continue;
    }
    in_invalid = false;
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace varnel::core
