/*
 * Builds JSON error responses whose shape is chosen by the path's first segments: area_of maps a
 * path to an Area and error_response writes the body for it. Message and details are bounded
 * before they are used.
 */
#include "http/errors.hpp"

#include <boost/json.hpp>

#include "core/text_limits.hpp"

namespace varnel::http {

namespace {
// Upper bound passed to core::bounded_text for both message and details.
constexpr std::size_t kMaxErrorText = 2000;

bool starts_with_segment(std::string_view path, std::string_view prefix) {
  // Whole-segment match: "/rest/v1" and "/rest/v1/x" match, "/rest/v1x" does not.
  return path.substr(0, prefix.size()) == prefix &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}
}  // namespace

Area area_of(std::string_view path) {
  if (starts_with_segment(path, "/rest/v1")) return Area::rest;
  if (starts_with_segment(path, "/auth/v1")) return Area::auth;
  if (starts_with_segment(path, "/functions/v1")) return Area::functions;
  if (starts_with_segment(path, "/storage/v1")) return Area::storage;
  return Area::other;
}

bool is_api(Area area) { return area != Area::other; }

Response error_response(Area area, int status, std::string_view code, std::string_view raw_message,
                        std::string_view ref, std::string_view raw_details) {
  // Texts may quote request values or driver messages: bounded, and valid UTF-8 for the JSON.
  const std::string message = core::bounded_text(raw_message, kMaxErrorText);
  const std::string details = core::bounded_text(raw_details, kMaxErrorText);
  boost::json::object body;
  switch (area) {
    case Area::rest:
      body["code"] = code;
      body["message"] = message;
      body["details"] = details.empty() ? boost::json::value(nullptr) : boost::json::value(details);
      body["hint"] = nullptr;
      break;
    case Area::auth:
      // In the auth shape "code" is the numeric HTTP status and the text code moves to error_code.
      body["code"] = status;
      body["error_code"] = code;
      body["msg"] = message;
      break;
    // functions, storage and other share this shape, and `code` is dropped.
    default:
      body["error"] = message;
      if (!details.empty()) body["details"] = details;
      break;
  }
  if (!ref.empty()) body["error_ref"] = ref;
  return Response::json(status, boost::json::serialize(body));
}

}  // namespace varnel::http
