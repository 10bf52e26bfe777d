#pragma once
// Mounts the table endpoints on the router.
#include "http/router.hpp"
#include "store/store.hpp"

namespace varnel::rest {

// GET, HEAD, POST, PATCH and DELETE on "/rest/v1/:table". The handlers use `request.caller`
// for the row rules and keep a reference to `store`, which must outlive the router.
void mount_routes(http::Router& router, store::Store& store);

}  // namespace varnel::rest
