#pragma once
// Reaching a MongoDB deployment: the driver's URI with our time limits, and the network policy
// applied to every server the driver talks to.
#include <mongoc/mongoc.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "providers/config.hpp"
#include "providers/mongodb/bson.hpp"
#include "providers/network_guard.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

// The texts that must never appear in an error: the URI itself and its password.
std::vector<std::string> mongo_secrets(const MongoConfig& config);

std::unique_ptr<mongoc_uri_t, UriDeleter> prepared_uri(const MongoConfig& config,
                                                       const TimeBudget& budget,
                                                       std::size_t pool_size);

// Seed hosts are checked before connecting; for an SRV name, every host its record names. A
// refusal reads like a closed port. The connections themselves are checked again as they are
// opened (checked_stream.hpp).
void check_seed_hosts(const MongoConfig& config, const NetworkPolicy& policy);

// Pings the database, then checks every server the driver found (seed list, SRV answer and
// the members a replica set announced) against the network policy.
void check_reached_servers(mongoc_client_t* client, const MongoConfig& config,
                           const NetworkPolicy& policy);

// The server's version from buildInfo; empty when the server does not say.
std::string server_version(mongoc_client_t* client);

}  // namespace varnel::providers
