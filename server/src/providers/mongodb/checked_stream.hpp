#pragma once
// Every connection the MongoDB driver opens goes through open_checked_stream: the host is
// resolved and judged by the network policy, and the socket connects to the address that was
// judged. The driver finds hosts on its own (SRV answers, members a replica set announces), so
// a check before or after connecting is not enough: this is the only way into a socket.
#include <mongoc/mongoc.h>

#include <cstdint>

#include "providers/network_guard.hpp"

namespace varnel::providers {

struct StreamGuard {
  NetworkPolicy policy;
  std::int32_t connect_timeout_ms = 10'000;
};

// A mongoc_stream_initiator_t; `guard` is a StreamGuard that outlives the client or pool. A
// refused target fails with the driver's own words for a closed port, so the two cannot be
// told apart; the policy's reason goes to the log. TLS follows the URI (tls=true,
// tlsAllowInvalidCertificates/Hostnames, tlsInsecure) with the system's CA certificates; file
// options of the URI are never read.
mongoc_stream_t* open_checked_stream(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
                                     void* guard, bson_error_t* error);

// Routes every connection of a single client, or of a pool (its monitors and each client it
// hands out), through open_checked_stream.
void guard_client(mongoc_client_t* client, StreamGuard* guard);
void guard_pool(mongoc_client_pool_t* pool, StreamGuard* guard);

}  // namespace varnel::providers
