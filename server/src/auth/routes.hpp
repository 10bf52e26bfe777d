#pragma once
// Mounts every /auth/v1 endpoint of AuthService on the router.
#include "auth/auth_service.hpp"
#include "http/router.hpp"

namespace varnel::auth {

// `service` must outlive the router.
void mount_routes(http::Router& router, AuthService& service);

}  // namespace varnel::auth
