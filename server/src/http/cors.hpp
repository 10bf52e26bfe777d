#pragma once
// Cross-origin rules for the browser-hosted interface: only listed origins get
// Access-Control-Allow-Origin; preflights are answered with the methods and headers the stock
// client sends.
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace varnel::http {

class CorsPolicy {
 public:
  explicit CorsPolicy(std::vector<std::string> allowed_origins);

  bool allowed(std::string_view origin) const;

  // OPTIONS carrying Origin and Access-Control-Request-Method.
  static bool is_preflight(const Request& request);

  // 204 with the allow-lists for an allowed origin; 403 without CORS headers otherwise.
  Response preflight(const Request& request) const;

  // Adds Vary: Origin, and for an allowed origin the allow-origin and expose headers.
  void decorate(const Request& request, Response& response) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace varnel::http
