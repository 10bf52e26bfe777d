#pragma once
// Filters built from request text. Field names are checked and values are matched literally,
// so nothing a request holds acts as a query operator.
#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::providers {

// 24 hexadecimal digits: the text form of an ObjectId.
bool is_object_id_text(std::string_view text);

// Refuses empty names, names starting with "$" and names holding NUL (invalid_request).
void check_field_name(std::string_view name);

// The documents whose fields equal `match` ({$eq: v} for each). A 24-hex _id matches the
// ObjectId or the same text. An empty match is refused.
boost::json::object match_filter(const boost::json::object& match);

// The documents where any of `fields` contains `search` (case-insensitive), or whose _id is
// the ObjectId `search` names. With nothing to look in, a filter that matches no document.
boost::json::object search_filter(const std::vector<std::string>& fields, std::string_view search);

}  // namespace varnel::providers
