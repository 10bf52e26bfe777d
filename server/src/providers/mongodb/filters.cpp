/*
 * Turns request text into MongoDB filter documents, as JSON objects. Every field name is checked,
 * and values are wrapped in $eq, $regex with an escaped pattern, or $oid, so they match literally.
 */
#include "providers/mongodb/filters.hpp"

#include <algorithm>
#include <cctype>

#include "providers/errors.hpp"
#include "providers/identifiers.hpp"

namespace varnel::providers {

bool is_object_id_text(std::string_view text) {
  return text.size() == 24 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

void check_field_name(std::string_view name) {
  if (name.empty() || name.front() == '$' || name.find('\0') != std::string_view::npos) {
    throw ProviderError(ErrorKind::invalid_request,
                        "\"" + std::string(name) + "\" is not a usable field name.");
  }
}

boost::json::object match_filter(const boost::json::object& match) {
  if (match.empty())
    throw ProviderError(ErrorKind::invalid_request, "Name the document: no key was given.");
  boost::json::object filter;
  for (const auto& [name, value] : match) {
    check_field_name(name);
    // For 24 hex digits, $in lists both {"$oid": text} and the text itself, so an ObjectId _id and
    // a string _id both match.
    if (name == "_id" && value.is_string() && is_object_id_text(value.get_string())) {
      filter[name] = {{"$in", boost::json::array{boost::json::object{{"$oid", value}}, value}}};
    } else {
      filter[name] = {{"$eq", value}};
    }
  }
  return filter;
}

boost::json::object search_filter(const std::vector<std::string>& fields, std::string_view search) {
  boost::json::array any;
  const std::string pattern = escape_regex(search);
  for (const auto& field : fields) {
    check_field_name(field);
    any.emplace_back(boost::json::object{{field, {{"$regex", pattern}, {"$options", "i"}}}});
  }
  // Search text in ObjectId form also matches an _id exactly, besides the regex on each field.
  if (is_object_id_text(search)) {
    any.emplace_back(boost::json::object{{"_id", {{"$oid", search}}}});
  }
  // The server refuses an empty $or; an empty $in is the filter that matches nothing.
  if (any.empty()) return {{"_id", {{"$in", boost::json::array{}}}}};
  return {{"$or", std::move(any)}};
}

}  // namespace varnel::providers
