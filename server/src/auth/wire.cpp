/*
 * Builds the /auth/v1 answers and reads what handlers receive: JSON error and success bodies,
 * decoded query strings, request bodies as JSON objects, ISO-8601 UTC times, e-mail addresses and
 * UTF-8 lengths. error() goes through json(), so every JSON answer carries the same API-version
 * and caching headers. The functions are independent and share no state.
 */
#include "auth/wire.hpp"
#include "http/url.hpp"
#include "core/json_text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace varnel::auth::wire {

http::Response error(int status, std::string_view code, std::string_view message) {
  boost::json::object body;
  body["code"] = code;
  body["error_code"] = code;
  body["msg"] = message;
  return json(status, body);
}

http::Response json(int status, const boost::json::value& body) {
  auto response = http::Response::json(status, core::json_text(body));
  response.set_header("X-Supabase-Api-Version", kApiVersion);
  // no-store keeps any cache from holding a copy of the answer, which may carry tokens or user
  // data.
  response.set_header("Cache-Control", "no-store");
  return response;
}

http::Response no_content() {
  http::Response response;
  response.status = 204;
  response.set_header("X-Supabase-Api-Version", kApiVersion);
  return response;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> out;
  // emplace leaves an existing key untouched, which is how the first of repeated names is kept.
  for (auto& [name, value] : http::parse_query(query))
    out.emplace(std::move(name), std::move(value));
  return out;
}

std::optional<boost::json::object> body_object(const http::Request& request) {
  // A body of only whitespace counts as empty: "  \r\n" gives an empty object, not a parse error.
  const auto first = request.body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return boost::json::object();
  boost::system::error_code ec;
  auto value = boost::json::parse(request.body, ec);
  // Valid JSON that is not an object, such as "[1]" or "3", is refused like broken JSON.
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

std::string iso_time(std::int64_t epoch_ms) {
  // The milliseconds are split off here and added back after strftime: epoch_ms 5678 gives seconds
  // 5 and remainder 678, so the result is "1970-01-01T00:00:05.678Z".
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  const auto n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  // "%.*s" prints exactly the n characters strftime wrote.
  std::snprintf(out, sizeof out, "%.*s.%03dZ", static_cast<int>(n), buffer,
                static_cast<int>(epoch_ms % 1000));
  return out;
}

std::optional<std::string> normalize_email(std::string_view raw) {
  // Whitespace is trimmed before the length test, so the 254 limit applies to the trimmed address.
  while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.front())))
    raw.remove_prefix(1);
  while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
  if (raw.empty() || raw.size() > 254) return std::nullopt;
  const auto at = raw.find('@');
  // Rejects an empty local part ("@b.c"), a missing '@' and a second '@'.
  if (at == 0 || at == std::string_view::npos || raw.find('@', at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto domain = raw.substr(at + 1);
  const auto dot = domain.find('.');
  if (domain.empty() || dot == std::string_view::npos || dot == 0 || domain.back() == '.') {
    return std::nullopt;
  }
  std::string out;
  out.reserve(raw.size());
  // Bytes up to 0x20 cover space and the control characters; each accepted byte is lower-cased
  // with std::tolower.
  for (unsigned char c : raw) {
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
        c == '\\') {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // Only bytes of the form 10xxxxxx continue a code point, so every other byte starts one: "é"
    // (C3 A9) counts as 1.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace varnel::auth::wire
