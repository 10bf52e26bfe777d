#pragma once
// Readers for the members of a JSON request body. Bodies come from clients, so every reader
// accepts a missing member or one of the wrong type without throwing, unless it says otherwise.
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::core {

// Without spaces, tabs and line breaks at either end.
std::string_view trim(std::string_view text);

// The member as it was sent, or std::nullopt when absent or not a string.
std::optional<std::string> string_field(const boost::json::object& body, std::string_view name);

// The member as it was sent; "" when absent or not a string.
std::string raw_text_field(const boost::json::object& body, std::string_view name);

// The trimmed member; "" when absent, not a string or only blanks.
std::string text_field(const boost::json::object& body, std::string_view name);

// A whole number sent as a JSON integer, an integral double or a decimal string; `fallback` when
// the member is absent, null or a blank string; numbers above the int64 range are clamped to its
// maximum. Throws core::ApiError(400, "<name> must be a whole number") for anything else.
std::int64_t integer_field(const boost::json::object& body, std::string_view name,
                           std::int64_t fallback);

}  // namespace varnel::core
