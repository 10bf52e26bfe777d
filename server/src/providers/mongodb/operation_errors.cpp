// Driver errors of an operation, read with the time it took.
#include <cstring>

#include "providers/mongodb/provider_impl.hpp"

namespace varnel::providers {

ProviderError MongoProvider::Impl::mapped(const bson_error_t& error) const {
  ProviderError out = map_mongo_error(error.domain, error.code, error.message, secrets);
  // "socket error or timeout": a reply that ends long before the socket time-out was cut off
  // by the server going away, which is no time-out.
  const bool ambiguous = error.domain == MONGOC_ERROR_STREAM &&
                         std::strstr(error.message, "socket error or timeout") != nullptr;
  if (ambiguous && out.kind() == ErrorKind::timeout &&
      std::chrono::steady_clock::now() - started < budget.statement) {
    return {ErrorKind::unavailable,
            "The MongoDB server closed the connection before it answered; try again."};
  }
  return out;
}

}  // namespace varnel::providers
