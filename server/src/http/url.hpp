#pragma once
// Percent-decoding of paths and query strings.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::http {

// std::nullopt for a malformed escape or an encoded NUL. With `plus_is_space` a '+' becomes a
// space (form encoding of query values).
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

// Splits a raw query "a=1&b=x%20y" into decoded pairs, in order; malformed pairs are skipped.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view raw);

}  // namespace varnel::http
