#pragma once
// Text from outside (a database driver's error, a value echoed back) may hold bytes that are
// not UTF-8; JSON must not. Invalid bytes become U+FFFD, the rest is kept as is.
#include <string>
#include <string_view>

namespace varnel::core {

// Overlong forms, surrogates (U+D800–U+DFFF), code points above U+10FFFF, stray continuation
// bytes and sequences cut short count as invalid; each run of invalid bytes is one U+FFFD.
std::string make_valid_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace varnel::core
