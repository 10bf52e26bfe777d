#pragma once
// Maps method + path to a handler. Patterns are literal segments and ":name" captures of one
// segment, e.g. "/rest/v1/:table". A literal segment wins over a capture at the same place.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace varnel::http {

struct RouteOptions {
  // The publishable key is required on every API route; a link opened from an e-mail cannot
  // carry it, so such routes opt out.
  bool requires_apikey = true;
};

class Router {
 public:
  void add(std::string method, std::string pattern, Handler handler);
  void add(std::string method, std::string pattern, Handler handler, RouteOptions options);

  struct Match {
    const Handler* handler = nullptr;  // null: no route for this method (see path_known)
    const RouteOptions* options = nullptr;
    std::map<std::string, std::string> params;
    bool path_known = false;  // some route has this path with another method (405)
    std::vector<std::string> allowed_methods;
  };
  // HEAD falls back to the GET route when no HEAD route exists.
  Match match(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // ":x" for captures
    Handler handler;
    RouteOptions options;
  };
  const Route* find(std::string_view method, const std::vector<std::string_view>& segments,
                    std::map<std::string, std::string>* params) const;
  std::vector<Route> routes_;
};

}  // namespace varnel::http
