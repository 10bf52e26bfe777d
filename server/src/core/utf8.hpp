#pragma once
// Text from outside (a database driver's error, a value echoed back) may hold bytes that are
// not UTF-8; JSON must not. Invalid bytes become U+FFFD, the rest is kept as is.
#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::core {

// Overlong forms, surrogates (U+D800–U+DFFF), code points above U+10FFFF, stray continuation
// bytes and sequences cut short count as invalid; each run of invalid bytes is one U+FFFD.
std::string make_valid_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Length of the well-formed UTF-8 sequence starting at `at`, or 0 when the bytes there are not
// one; for walking a text character by character.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

}  // namespace varnel::core
