#pragma once
// JSON text of a value, with every double in its shortest form that reads back to the same
// double ("0.1", "1e+21", "0.7331697883714794") instead of the library's "1E-1". A double
// JSON cannot hold (infinity, NaN) is written as null, so the text always parses.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

namespace varnel::core {

std::string json_text(const boost::json::value& value);

// Appends the shortest round-trip form of `value` (null when it is not finite).
void append_json_double(std::string& out, double value);

// Appends `text` as a JSON string, quoted and escaped (control characters as \u00XX).
void append_json_string(std::string& out, std::string_view text);

}  // namespace varnel::core
