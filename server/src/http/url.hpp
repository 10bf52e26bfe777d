#pragma once
// Query strings of incoming requests.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::http {

// Splits a raw query "a=1&b=x%20y" into form-decoded pairs ('+' is a space), in order; pairs
// with a malformed escape or an encoded NUL are skipped.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view raw);

}  // namespace varnel::http
