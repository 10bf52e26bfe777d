#include "rest/routes.hpp"

#include <memory>

#include "rest/service.hpp"

namespace varnel::rest {

void mount_routes(http::Router& router, store::Store& store, RequestLimits* limits) {
  // Handlers are copyable functions, so the one service they share is held jointly.
  auto service = std::make_shared<RestService>(store, Registry::app(), limits);
  auto handler = [service](http::Request& request) { return service->handle(request); };
  for (const char* method : {"GET", "HEAD", "POST", "PATCH", "DELETE"}) {
    router.add(method, "/rest/v1/:table", handler);
  }
}

}  // namespace varnel::rest
