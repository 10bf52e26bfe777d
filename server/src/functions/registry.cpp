/*
 * Serves POST /functions/v1/:name. mount_routes binds the route to invoke, which looks the name up
 * in the Registry and refuses an unknown name (404) or a signed-out caller on an entry that
 * requires sign-in (401). It then parses the body into a JSON object, builds a Context from the
 * Services and the request, and runs the handler. Each failure answer goes through failure, which
 * writes the {error, error_ref, details} body under a fresh error reference; most paths also log
 * under that same reference, so a reference a user reports can be found in the log. Registry keeps
 * its handlers in a name-ordered map and refuses duplicates.
 */
#include "functions/registry.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "core/text_limits.hpp"
#include "core/api_error.hpp"
#include "core/error_ref.hpp"
#include "core/logging.hpp"
#include "core/json_text.hpp"

namespace varnel::functions {

namespace {

// The message every 401 carries, whatever the function; the client sees exactly this text.
constexpr std::string_view kSessionExpired =
    "Your session appears to be expired. Please sign in again.";

// Error texts quote request values (each bounded by echo_value); this bounds the whole text and
// keeps the answer valid UTF-8 whatever a driver put in it.
constexpr std::size_t kMaxErrorText = 2000;

// Builds the error envelope: message and details are each cut by bounded_text to kMaxErrorText,
// and "details" is left out entirely when empty.
http::Response failure(int status, std::string_view message, const std::string& ref,
                       std::string_view details = {}) {
  boost::json::object body;
  body["error"] = core::bounded_text(message, kMaxErrorText);
  body["error_ref"] = ref;
  if (!details.empty()) body["details"] = core::bounded_text(details, kMaxErrorText);
  return http::Response::json(status, core::json_text(body));
}

}  // namespace

// Checking first turns a name clash into an exception at registration; emplace alone would
// silently keep the first handler and ignore the second.
void Registry::add(std::string name, Handler handler, bool require_auth) {
  if (entries_.count(name) != 0)
    throw std::logic_error("server function registered twice: " + name);
  entries_.emplace(std::move(name), Entry{std::move(handler), require_auth});
}

// The pointer points into a std::map node, so it stays valid until the registry is changed.
// std::less<> lets a string_view be looked up without building a std::string.
const Registry::Entry* Registry::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// Comes out sorted by name, because entries_ is an ordered map.
std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

http::Response invoke(const Registry& registry, const Services& services, http::Request& request) {
  // A request without the parameter gets an empty name, which finds no entry unless one was
  // registered under "", and so answers 404.
  const std::string name = request.params.count("name") ? request.params.at("name") : std::string();
  const Registry::Entry* entry = registry.find(name);
  if (entry == nullptr) {
    const std::string ref = core::new_error_ref();
    spdlog::info("{} function '{}' does not exist", ref, core::echo_value(name));
    return failure(404, "Function not found", ref);
  }
  // Sign-in is checked before the body is parsed, so a signed-out caller gets 401 even with a
  // malformed body. This 401 is not logged.
  if (entry->require_auth && !request.caller.signed_in()) {
    return failure(401, kSessionExpired, core::new_error_ref());
  }

  // An empty body and a literal JSON null both become an empty object. Any other non-object value,
  // such as an array or a number, answers 400.
  boost::json::object body;
  if (!request.body.empty()) {
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(request.body, ec);
    if (ec) {
      const std::string ref = core::new_error_ref();
      spdlog::info("{} {}: malformed JSON body: {}", ref, name, ec.message());
      return failure(400, "The request body is not valid JSON", ref, ec.message());
    }
    if (parsed.is_object()) {
      body = std::move(parsed.as_object());
    } else if (!parsed.is_null()) {
      return failure(400, "The request body must be a JSON object", core::new_error_ref());
    }
  }

  // Context holds references to the services and the caller, plus a pointer to this request, so a
  // handler must not keep it beyond the call.
  Context context{services.store, services.settings, services.runtime, request.caller,
                  services.vault, services.mailer,   &request};
  context.ai = services.ai;
  try {
    boost::json::value answer = entry->handler(context, body);
    return http::Response::json(200, core::json_text(answer));
  } catch (const core::ApiError& e) {
    const std::string ref = core::new_error_ref();
    if (e.status >= 500) {
      spdlog::error("{} {} failed ({}): {} {}", ref, name, e.status,
                    core::bounded_text(e.what(), kMaxErrorText),
                    core::bounded_text(core::redact(e.details), kMaxErrorText));
    } else {
      spdlog::info("{} {} answered {}: {}", ref, name, e.status,
                   core::bounded_text(e.what(), kMaxErrorText));
    }
    if (!e.log_note.empty()) spdlog::info("{} cause: {}", ref, core::redact(e.log_note));
    return failure(e.status, e.what(), ref, e.details);
  } catch (const store::StoreUnavailable& e) {
    const std::string ref = core::new_error_ref();
    spdlog::error("{} {}: store unavailable: {}", ref, name, core::redact(e.what()));
    auto r = failure(503, "The service is temporarily unavailable. Please try again shortly.", ref);
    r.set_header("Retry-After", "5");
    return r;
  } catch (const std::exception& e) {
    const std::string ref = core::new_error_ref();
    spdlog::error("{} {} failed: {}", ref, name, core::redact(e.what()));
    return failure(500, "An unexpected error occurred", ref);
  }
}

void mount_routes(http::Router& router, const Registry& registry, const Services& services) {
  // The lambda captures the registry by reference, so the Registry must outlive the router.
  // Services is copied, but its members are references and pointers, so the services they name
  // must outlive it too.
  router.add("POST", "/functions/v1/:name", [&registry, services](http::Request& request) {
    return invoke(registry, services, request);
  });
}

}  // namespace varnel::functions
