#pragma once
// The wire shapes of /auth/v1: error bodies the stock client parses, JSON answers, query strings,
// times and e-mail addresses.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace varnel::auth::wire {

// The API version the stock client asks for; answering it makes the client read `code`.
inline constexpr const char* kApiVersion = "2024-01-01";

// {"code", "error_code", "msg"} with the status; the client shows `msg`.
http::Response error(int status, std::string_view code, std::string_view message);

http::Response json(int status, const boost::json::value& body);

// 204 without a body.
http::Response no_content();

// Query string → decoded name/value pairs (the first of repeated names wins); pairs with a
// malformed escape are left out.
std::map<std::string, std::string> parse_query(std::string_view query);

// The JSON object of a request body; an empty body is an empty object.
std::optional<boost::json::object> body_object(const http::Request& request);

// "2026-01-02T03:04:05.678Z" from milliseconds since the epoch.
std::string iso_time(std::int64_t epoch_ms);

// Trimmed, lower-cased address when it looks like one (one '@', something on both sides, a dot
// in the domain, no spaces or control characters, at most 254 characters).
std::optional<std::string> normalize_email(std::string_view raw);

// Number of Unicode code points of UTF-8 text (what a person counts as characters).
std::size_t utf8_length(std::string_view text);

}  // namespace varnel::auth::wire
