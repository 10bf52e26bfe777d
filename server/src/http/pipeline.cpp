/*
 * Runs each parsed request through a fixed series of checks before its handler and turns every
 * outcome into a Response. handle() resolves the client address, calls dispatch(), then adds CORS
 * headers and a Server-Timing header. dispatch() checks the Host, CORS, the route, the publishable
 * key and the caller, then runs the handler and maps the exceptions it throws to error answers
 * shaped for the path's area. reject() builds the matching answer for a request the listener would
 * not read, and always sets Connection: close.
 */
#include "http/pipeline.hpp"

#include <spdlog/spdlog.h>

#include <cctype>
#include <chrono>
#include <cstdio>

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/error_ref.hpp"
#include "core/logging.hpp"
#include "core/text_limits.hpp"
#include "http/errors.hpp"
#include "store/store.hpp"

namespace varnel::http {

namespace {

using Clock = std::chrono::steady_clock;

// Shown to clients outside the rest and auth areas when their token is unusable, together with a
// fresh error reference.
constexpr std::string_view kSessionExpired =
    "Your session appears to be expired. Please sign in again.";
constexpr std::string_view kUnavailable =
    "The service is temporarily unavailable. Please try again shortly.";

// Fractional milliseconds, so steps shorter than a millisecond still show, e.g. 0.125.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Appends one Server-Timing metric, with a comma before every metric but the first:
// "auth;dur=0.120" and then ", handler;dur=3.400". snprintf cuts off any metric longer than the
// 64-byte buffer.
void add_timing(std::string& timing, const char* name, double ms) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%s;dur=%.3f", timing.empty() ? "" : ", ", name, ms);
  timing += buffer;
}

// Extracts the token from "Authorization: Bearer <token>". The scheme matches in any case, and
// spaces around the token are trimmed, so "bearer  abc " gives "abc". A missing header or any
// other scheme gives an empty view.
std::string_view bearer_token(const Request& request) {
  const auto value = request.header("authorization");
  // A value shorter than "bearer " cannot carry the scheme; this check also keeps the loop below
  // inside the string.
  if (!value || value->size() < 7) return {};
  std::string_view v = *value;
  constexpr std::string_view scheme = "bearer ";
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(v[i])) != scheme[i]) return {};
  }
  v.remove_prefix(scheme.size());
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

// 401 for a token that is present but not valid, shaped for the area's client.
Response invalid_token(Area area, const Authentication& authn) {
  switch (area) {
    case Area::rest: {
      // The token counts as expired when either the error code or the message mentions "expired"
      // (e.g. code "token_expired"); that gives "PGRST303", and anything else gives "PGRST301".
      const bool expired = authn.error_code.find("expired") != std::string::npos ||
                           authn.message.find("expired") != std::string::npos;
      Response r = error_response(area, 401, expired ? "PGRST303" : "PGRST301",
                                  authn.message.empty() ? "JWT invalid" : authn.message);
      r.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
      return r;
    }
    case Area::auth:
      // The auth area passes on the authenticator's own code and message, with defaults when they
      // are empty.
      return error_response(area, 401, authn.error_code.empty() ? "bad_jwt" : authn.error_code,
                            authn.message.empty() ? "invalid JWT" : authn.message);
    default:
      // Other areas get only the generic session text and a new error reference, with no token
      // details.
      return error_response(area, 401, "", kSessionExpired, core::new_error_ref());
  }
}

}  // namespace

// The policies are built from config_, not config, because config has already been moved into
// config_; members initialise in declaration order, config_ first. router_ is a reference, so the
// Router must outlive the Pipeline.
Pipeline::Pipeline(PipelineConfig config, const Router& router, Authenticator authenticator)
    : config_(std::move(config)),
      router_(router),
      authenticator_(std::move(authenticator)),
      cors_(config_.allowed_origins),
      hosts_(config_.allowed_hosts),
      clients_(config_.trusted_proxies) {}

Response Pipeline::handle(Request& request) const {
  const auto start = Clock::now();
  // Resolved before dispatch, so every check and the handler see the address derived through the
  // trusted proxies.
  request.client_address = clients_.of(request);
  std::string timing;
  Response response = dispatch(request, timing);
  // Every answer from dispatch gets CORS headers, including errors and preflights, so a browser
  // can read them.
  cors_.decorate(request, response);
  // The total is taken after CORS decoration and covers everything except writing the header
  // itself.
  add_timing(timing, "total", ms_since(start));
  response.set_header("Server-Timing", timing);
  if (spdlog::should_log(spdlog::level::debug)) {
    // Path only: queries and headers can carry tokens.
    spdlog::debug("request method={} path={} status={} ms={:.3f}", request.method, request.path,
                  response.status, ms_since(start));
  }
  return response;
}

// Mirrors handle() without dispatch: no Host, key or caller checks, and no Server-Timing header.
Response Pipeline::reject(Request& request, int status) const {
  request.client_address = clients_.of(request);
  const Area area = area_of(request.path);
  // A 413 answer names the body limit for this path. Any other status, e.g. 400, gets the generic
  // unreadable-request answer with the status passed in.
  Response response =
      status == 413
          ? error_response(area, 413, area == Area::rest ? "PGRST413" : "request_too_large",
                           "The request body is too large: at most " +
                               size_text(config_.body_limits.for_target(request.path)) +
                               " may be sent here")
          : error_response(area, status, area == Area::rest ? "PGRST100" : "bad_request",
                           "The request could not be read");
  // The listener in server.cpp stops keeping the connection alive when an answer carries this
  // header.
  response.set_header("Connection", "close");
  cors_.decorate(request, response);
  spdlog::debug("request method={} path={} status={} rejected", request.method, request.path,
                status);
  return response;
}

Response Pipeline::dispatch(Request& request, std::string& timing) const {
  const Area area = area_of(request.path);
  const auto host = request.header("host");
  // The Host check comes first. Its answer is always shaped for Area::other, whatever the path.
  if (!host || !hosts_.allowed(*host)) {
    return error_response(Area::other, 403, "", "This server does not answer for that host name");
  }

  const auto origin = request.header("origin");
  // A preflight is answered before the origin check, because the preflight answer itself tells the
  // browser what it may send.
  if (CorsPolicy::is_preflight(request)) return cors_.preflight(request);
  // Browsers still send a cross-site request and only hide the answer; refuse the request itself.
  if (origin && is_api(area) && !cors_.allowed(*origin)) {
    return error_response(area, 403, "origin_not_allowed",
                          "Requests from this origin are not allowed");
  }
  // An OPTIONS request that is not a preflight gets 204 with a fixed Allow list and no route
  // lookup.
  if (request.method == "OPTIONS") {
    Response r;
    r.status = 204;
    r.set_header("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    return r;
  }

  const auto match = router_.match(request.method, request.path);
  // Unmatched routes in an API area have no options, so they still need the key: an unknown path
  // there answers 401 before it could answer 404.
  const bool needs_key =
      is_api(area) && (match.options == nullptr || match.options->requires_apikey);
  if (needs_key) {
    const auto apikey = request.header("apikey");
    // When an apikey header is present, only it is compared and the bearer token is ignored;
    // otherwise the bearer token itself must equal the key. The comparison runs in constant time,
    // so its timing does not reveal how much of a guess was right.
    const bool ok = apikey
                        ? core::constant_time_equal(*apikey, config_.publishable_key)
                        : core::constant_time_equal(bearer_token(request), config_.publishable_key);
    if (!ok) {
      return error_response(area, 401, "invalid_api_key", "Invalid API key");
    }
  }

  if (match.handler == nullptr) {
    // path_known means another method serves this path, so the answer is 405 with an Allow header
    // listing those methods, e.g. "GET, POST".
    if (match.path_known) {
      Response r = error_response(area, 405, area == Area::rest ? "PGRST117" : "method_not_allowed",
                                  "Method not allowed");
      std::string allow;
      for (const auto& m : match.allowed_methods) allow += (allow.empty() ? "" : ", ") + m;
      r.set_header("Allow", allow);
      return r;
    }
    if (area == Area::rest) {
      return error_response(area, 404, "PGRST125", "Invalid path specified in request URL");
    }
    return error_response(area, 404, "not_found", "Not found");
  }
  request.params = match.params;

  const Area shape = area;
  std::string ref;
  try {
    // Only API areas authenticate; elsewhere request.caller keeps whatever it already holds.
    if (is_api(area)) {
      const auto auth_start = Clock::now();
      // Without an authenticator, every API caller is anonymous.
      Authentication authn = authenticator_ ? authenticator_(request) : Authentication{};
      add_timing(timing, "auth", ms_since(auth_start));
      if (authn.state == Authentication::State::invalid) {
        // The auth endpoints decide themselves what an unusable token means (sign-out still
        // succeeds, a refresh does not need one).
        if (area != Area::auth) return invalid_token(area, authn);
        request.caller = Caller{};
      } else {
        // Only the user state carries a caller; an anonymous result resets the caller to its
        // default.
        request.caller =
            authn.state == Authentication::State::user ? std::move(authn.caller) : Caller{};
      }
    }
    const auto handler_start = Clock::now();
    Response response = (*match.handler)(request);
    add_timing(timing, "handler", ms_since(handler_start));
    return response;
  } catch (const store::StoreUnavailable& e) {
    ref = core::new_error_ref();
    spdlog::error("{} store unavailable during {} {}: {}", ref, request.method, request.path,
                  core::redact(e.what()));
    Response r = error_response(
        shape, 503, shape == Area::rest ? "PGRST000" : "service_unavailable", kUnavailable, ref);
    r.set_header("Retry-After", "5");
    return r;
  } catch (const core::ApiError& e) {
    ref = core::new_error_ref();
    // ApiErrors of 500 and above are logged as errors, with redacted details and both texts capped
    // at 2000 characters; lower statuses are logged at info without details. The client gets the
    // status as its code (e.g. "404"), the message and the details.
    if (e.status >= 500) {
      spdlog::error("{} {} {} failed ({}): {} {}", ref, request.method,
                    core::echo_value(request.path), e.status, core::bounded_text(e.what(), 2000),
                    core::bounded_text(core::redact(e.details), 2000));
    } else {
      spdlog::info("{} {} {} answered {}: {}", ref, request.method, core::echo_value(request.path),
                   e.status, core::bounded_text(e.what(), 2000));
    }
    return error_response(shape, e.status, std::to_string(e.status), e.what(), ref, e.details);
  } catch (const std::exception& e) {
    ref = core::new_error_ref();
    spdlog::error("{} {} {} failed: {}", ref, request.method, request.path, core::redact(e.what()));
    return error_response(shape, 500, shape == Area::rest ? "PGRST000" : "unexpected_failure",
                          "An unexpected error occurred", ref);
  }
}

}  // namespace varnel::http
