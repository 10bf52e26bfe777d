#pragma once
// Request values that go back into an error text or into the log. A value can be megabytes long
// and hold any bytes; echoed whole it would bloat answers and logs, and invalid UTF-8 would make
// a JSON answer unreadable. These helpers bound the text and make it valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8.hpp"  // is_valid_utf8, make_valid_utf8 for callers of these helpers

namespace varnel::core {

// How many characters of a request value an error text or a log line shows.
inline constexpr std::size_t kEchoChars = 200;

// A request value as it may be shown: at most kEchoChars characters (then "…"), invalid UTF-8
// as U+FFFD, control characters as spaces (a newline could forge a log line).
std::string echo_value(std::string_view value);

// A whole message (which may quote request values): valid UTF-8, at most `max_chars` characters
// (then "…"); line breaks are kept.
std::string bounded_text(std::string_view text, std::size_t max_chars);

}  // namespace varnel::core
