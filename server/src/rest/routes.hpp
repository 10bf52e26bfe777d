#pragma once
// Mounts the table endpoints on the router.
#include "http/router.hpp"
#include "rest/request_limits.hpp"
#include "store/store.hpp"

namespace varnel::rest {

// GET, HEAD, POST, PATCH and DELETE on "/rest/v1/:table". The handlers use `request.caller`
// for the row rules and keep references to `store` and `limits` (none: no request limits),
// which must outlive the router.
void mount_routes(http::Router& router, store::Store& store, RequestLimits* limits = nullptr);

}  // namespace varnel::rest
