#pragma once
// What every request passes before its handler, in order: client address, Host guard, CORS (origin check and
// preflight), route lookup, publishable key, caller authentication; then the handler, with
// failures turned into error answers of the right shape and a Server-Timing header added.
// No networking here: the listener hands in a parsed Request.
#include <functional>
#include <string>
#include <vector>

#include "core/ip_address.hpp"
#include "http/body_limits.hpp"
#include "http/client_address.hpp"
#include "http/cors.hpp"
#include "http/host_guard.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace varnel::http {

// The outcome of checking a request's bearer token (see auth::AuthService::authenticate).
struct Authentication {
  enum class State { anonymous, user, invalid } state = State::anonymous;
  Caller caller;
  std::string error_code;  // for an invalid token, e.g. "bad_jwt" or "token_expired"
  std::string message;     // for an invalid token, e.g. "JWT expired"
};
using Authenticator = std::function<Authentication(const Request&)>;

struct PipelineConfig {
  std::string publishable_key;
  std::vector<std::string> allowed_origins;
  std::vector<std::string> allowed_hosts;  // see core::Settings::allowed_hosts
  std::vector<core::IpNetwork> trusted_proxies;  // see http::ClientAddress
  BodyLimits body_limits;  // named in the answer to a body that is too large
};

class Pipeline {
 public:
  Pipeline(PipelineConfig config, const Router& router, Authenticator authenticator);

  Response handle(Request& request) const;

  // An answer for a request the listener could not accept whole (413 body too large, 400
  // malformed): same shape and CORS headers as handle() would give.
  Response reject(Request& request, int status) const;

 private:
  Response dispatch(Request& request, std::string& timing) const;

  PipelineConfig config_;
  const Router& router_;
  Authenticator authenticator_;
  CorsPolicy cors_;
  HostGuard hosts_;
  ClientAddress clients_;
};

}  // namespace varnel::http
