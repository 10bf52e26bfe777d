/*
 * Answers CORS preflights and adds CORS headers to other responses for an exact list of origins. A
 * preflight from a listed origin gets the fixed methods and a header list built from the fixed
 * names plus any x-supabase-* names the browser asks for; any other origin gets 403. Vary: Origin
 * is set on every answer from both paths.
 */
#include "http/cors.hpp"

#include <algorithm>
#include <cctype>

namespace varnel::http {

namespace {

// Kept lower-case because requested names are lower-cased by lower_trim before they are compared.
constexpr std::string_view kAllowedHeaders[] = {
    "authorization",  "apikey",          "content-type",  "prefer",        "range",   "accept",
    "accept-profile", "content-profile", "x-client-info", "x-retry-count", "x-region"};

constexpr std::string_view kAllowedMethods = "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS";
constexpr std::string_view kExposedHeaders = "Content-Range, X-Supabase-Api-Version";

std::string lower_trim(std::string_view text) {
  // Trims spaces and tabs only; an all-blank piece gives an empty string, which preflight skips.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  std::string out(text.substr(first, last - first + 1));
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool header_allowed(std::string_view name) {
  // Any name starting with "x-supabase-" is allowed in addition to the fixed list.
  if (name.rfind("x-supabase-", 0) == 0) return true;
  return std::find(std::begin(kAllowedHeaders), std::end(kAllowedHeaders), name) !=
         std::end(kAllowedHeaders);
}

}  // namespace

CorsPolicy::CorsPolicy(std::vector<std::string> allowed_origins)
    : origins_(std::move(allowed_origins)) {}

bool CorsPolicy::allowed(std::string_view origin) const {
  // Exact, case-sensitive match on the Origin value, with no wildcard or pattern.
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

bool CorsPolicy::is_preflight(const Request& request) {
  return request.method == "OPTIONS" && request.header("origin") &&
         request.header("access-control-request-method");
}

Response CorsPolicy::preflight(const Request& request) const {
  const auto origin = request.header("origin").value_or("");
  Response r;
  // Set before the origin check so that caches keep 403 and 204 answers apart by origin.
  r.set_header("Vary", "Origin");
  if (!allowed(origin)) {
    r.status = 403;
    return r;
  }
  r.status = 204;
  r.set_header("Access-Control-Allow-Origin", std::string(origin));
  r.set_header("Access-Control-Allow-Methods", std::string(kAllowedMethods));
  // The fixed list, plus the client's own x-supabase-* headers it asks for.
  std::vector<std::string> names(std::begin(kAllowedHeaders), std::end(kAllowedHeaders));
  std::string_view requested = request.header("access-control-request-headers").value_or("");
  // Splits the requested list on commas. For example, "X-Supabase-Foo, accept, x-bogus" adds
  // x-supabase-foo, skips accept as already listed and drops x-bogus.
  while (!requested.empty()) {
    const auto comma = requested.find(',');
    std::string name = lower_trim(requested.substr(0, comma));
    requested = comma == std::string_view::npos ? std::string_view() : requested.substr(comma + 1);
    if (!name.empty() && header_allowed(name) &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  std::string headers;
  for (const auto& name : names) {
    if (!headers.empty()) headers += ", ";
    headers += name;
  }
  r.set_header("Access-Control-Allow-Headers", headers);
  // Browsers may reuse this preflight answer for 3600 seconds.
  r.set_header("Access-Control-Max-Age", "3600");
  return r;
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
  response.set_header("Vary", "Origin");
  const auto origin = request.header("origin");
  // A missing or unlisted origin leaves only Vary on the response.
  if (!origin || !allowed(*origin)) return;
  response.set_header("Access-Control-Allow-Origin", std::string(*origin));
  response.set_header("Access-Control-Expose-Headers", std::string(kExposedHeaders));
}

}  // namespace varnel::http
