#pragma once
// Our own small request/response types. Only the listener knows Boost.Beast; every other module
// (auth, rest, functions) sees these.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::http {

// The verified caller of a request, filled in by the listener from the bearer token before a
// handler runs. Without a valid user token `user_id` is empty and `role` is "anon".
struct Caller {
  std::string user_id;
  std::string email;
  std::string role = "anon";  // "authenticated" | "anon" | "service_role"
  std::string session_id;
  bool signed_in() const { return !user_id.empty(); }
};

struct Request {
  std::string method;  // "GET", "POST", "PATCH", …
  std::string path;    // percent-decoded path without the query, e.g. "/rest/v1/projects"
  std::string query;   // raw query string without '?', still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;
  std::string remote_address;  // the TCP peer
  // Who sent the request: the peer, or the client a trusted proxy forwarded for (see
  // http/client_address.hpp). Rate limits and session records use this, never the peer.
  std::string client_address;
  std::map<std::string, std::string> params;  // captures of the route pattern (":name")
  Caller caller;

  // First header with this (lower-case) name.
  std::optional<std::string_view> header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
      if (name == lower_name) return std::string_view(value);
    }
    return std::nullopt;
  }
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void set_header(std::string name, std::string value) {
    for (auto& [n, v] : headers) {
      if (n == name) {
        v = std::move(value);
        return;
      }
    }
    headers.emplace_back(std::move(name), std::move(value));
  }

  static Response json(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return r;
  }
};

using Handler = std::function<Response(Request&)>;

}  // namespace varnel::http
