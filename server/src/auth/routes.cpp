#include "auth/routes.hpp"

namespace varnel::auth {

void mount_routes(http::Router& router, AuthService& service) {
  using Method = http::Response (AuthService::*)(http::Request&);
  auto bind = [&service](Method method) {
    return [&service, method](http::Request& request) { return (service.*method)(request); };
  };
  router.add("POST", "/auth/v1/signup", bind(&AuthService::signup));
  router.add("POST", "/auth/v1/token", bind(&AuthService::token));
  router.add("GET", "/auth/v1/user", bind(&AuthService::get_user));
  router.add("PUT", "/auth/v1/user", bind(&AuthService::update_user));
  router.add("POST", "/auth/v1/logout", bind(&AuthService::logout));
  router.add("POST", "/auth/v1/recover", bind(&AuthService::recover));
  router.add("POST", "/auth/v1/verify", bind(&AuthService::verify));
  router.add("GET", "/auth/v1/settings", bind(&AuthService::settings));
  // Opened from an e-mail by a browser, which sends no API key.
  router.add("GET", "/auth/v1/verify", bind(&AuthService::verify_link),
             http::RouteOptions{.requires_apikey = false});
  router.add("GET", "/auth/v1/health", bind(&AuthService::health),
             http::RouteOptions{.requires_apikey = false});
}

}  // namespace varnel::auth
