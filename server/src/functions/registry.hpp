#pragma once
// Server functions: POST /functions/v1/<name>. Each function family registers its handlers by
// name; the route looks the name up, checks the caller and turns failures into the error
// envelope {error, error_ref, details}.
#include <boost/json.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "store/store.hpp"

namespace varnel::auth {
class Mailer;
}
namespace varnel::vault {
class Vault;
}
namespace varnel::ai {
class Engine;
}

namespace varnel::functions {

struct Runtime;

// What a handler may use. The services after `runtime` may be absent in unit tests.
struct Context {
  store::Store& store;
  const core::Settings& settings;
  Runtime& runtime;  // pools, limits and syncs of this server (functions/runtime.hpp)
  const http::Caller& caller;
  const vault::Vault* vault = nullptr;
  auth::Mailer* mailer = nullptr;
  const http::Request* request = nullptr;  // headers and remote address, e.g. for rate limits
  ai::Engine* ai = nullptr;
};

// Returns the answer body (any JSON value). Throws core::ApiError for an answer with a status.
using Handler = std::function<boost::json::value(Context&, const boost::json::object& body)>;

class Registry {
 public:
  struct Entry {
    Handler handler;
    bool require_auth = true;
  };
  // A name can be registered once.
  void add(std::string name, Handler handler, bool require_auth = true);
  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// The long-lived services handed to every call.
struct Services {
  store::Store& store;
  const core::Settings& settings;
  Runtime& runtime;
  const vault::Vault* vault = nullptr;
  auth::Mailer* mailer = nullptr;
  ai::Engine* ai = nullptr;
};

// Runs one call: looks up request.params["name"], checks the caller, parses the body, invokes.
http::Response invoke(const Registry& registry, const Services& services, http::Request& request);

// POST /functions/v1/:name.
void mount_routes(http::Router& router, const Registry& registry, const Services& services);

// Every function family of the server, one line each.
void register_all(Registry& registry);

}  // namespace varnel::functions
