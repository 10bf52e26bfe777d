/*
 * Replaces the MongoDB driver's connection step with one that checks each host against a network
 * policy before any socket opens. open_checked_stream refuses Unix socket paths, resolves and vets
 * the host through check_target, and tries the allowed addresses in order. It then adds TLS when
 * the URI asks for it and wraps the stream in a buffer. guard_client and guard_pool install it;
 * the StreamGuard is read on every connection, so it must outlive the client or pool.
 */
#include "providers/mongodb/checked_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "providers/errors.hpp"

// The pool's monitoring connections are opened by its topology scanner; libmongoc 1.23 exports
// this hook for them without declaring it in its public headers.
extern "C" void _mongoc_client_pool_set_stream_initiator(mongoc_client_pool_t* pool,
                                                         mongoc_stream_initiator_t initiator,
                                                         void* user_data);

namespace varnel::providers {
namespace {

// The driver's own text for a port nothing listens on; map_mongo_error reads it as refused.
void connect_failed(bson_error_t* error, const mongoc_host_list_t* host) {
  bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT,
                 "Failed to connect to target host: %s", host->host_and_port);
}

// Only numeric IPv4 or IPv6 text is connected to; any other address text yields no stream, as does
// a failed socket or connect.
mongoc_stream_t* connect_to(const std::string& address, std::uint16_t port,
                            std::int32_t timeout_ms) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
      inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
             inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    return nullptr;
  }
  mongoc_socket_t* socket = mongoc_socket_new(family, SOCK_STREAM, 0);
  if (socket == nullptr) return nullptr;
  const std::int64_t expire_at =
      bson_get_monotonic_time() + static_cast<std::int64_t>(timeout_ms) * 1000;
  if (mongoc_socket_connect(socket, reinterpret_cast<sockaddr*>(&storage), length, expire_at) !=
      0) {
    mongoc_socket_destroy(socket);
    return nullptr;
  }
  int on = 1;
  // Nagle's algorithm is turned off so small requests go out without delay.
  mongoc_socket_setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return mongoc_stream_socket_new(socket);
}

mongoc_stream_t* with_tls(mongoc_stream_t* base, const mongoc_uri_t* uri,
                          const mongoc_host_list_t* host, std::int32_t timeout_ms,
                          bson_error_t* error) {
  // Starts from the driver's default TLS options and clears the client certificate, CA file, CA
  // directory and revocation list settings.
  mongoc_ssl_opt_t options = *mongoc_ssl_opt_get_default();
  options.pem_file = nullptr;
  options.pem_pwd = nullptr;
  options.ca_file = nullptr;  // the system's CA certificates
  options.ca_dir = nullptr;
  options.crl_file = nullptr;
  // tlsInsecure turns off both the certificate and host name checks; either can also be turned off
  // alone by its own URI option.
  const bool insecure = mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSINSECURE, false);
  options.weak_cert_validation =
      insecure ||
      mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDCERTIFICATES, false);
  options.allow_invalid_hostname =
      insecure || mongoc_uri_get_option_as_bool(uri, MONGOC_URI_TLSALLOWINVALIDHOSTNAMES, false);
  // The last argument puts the stream in client mode, and host->host is the name checked against
  // the certificate.
  mongoc_stream_t* tls = mongoc_stream_tls_new_with_hostname(base, host->host, &options, 1);
  if (tls == nullptr) {
    // On TLS setup failure the base stream is destroyed here, so after nullptr the caller owns no
    // stream.
    mongoc_stream_destroy(base);
    bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET,
                   "Failed to initialize TLS state.");
    return nullptr;
  }
  if (!mongoc_stream_tls_handshake_block(tls, host->host, timeout_ms, error)) {
    mongoc_stream_destroy(tls);
    return nullptr;
  }
  return tls;
}

}  // namespace

mongoc_stream_t* open_checked_stream(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
                                     void* guard_data, bson_error_t* error) {
  const auto& guard = *static_cast<const StreamGuard*>(guard_data);
  if (host->family == AF_UNIX) {
    spdlog::info("network policy refused the MongoDB socket path {}", host->host);
    connect_failed(error, host);
    return nullptr;
  }
  ResolvedTarget target;
  // A ProviderError cannot pass back through the driver's C code, so a refusal is turned into a
  // bson_error_t here.
  try {
    target = check_target(host->host, host->port, guard.policy);
  } catch (const ProviderError& e) {
    // An unknown host keeps the driver's own name resolution error; any other refusal is logged
    // and reported as an ordinary connect failure.
    if (e.kind() == ErrorKind::unknown_host) {
      bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_NAME_RESOLUTION,
                     "Failed to resolve '%s'", host->host);
    } else {
      spdlog::info("MongoDB: {}", e.log_note().empty() ? std::string(e.what()) : e.log_note());
      connect_failed(error, host);
    }
    return nullptr;
  }
  mongoc_stream_t* stream = nullptr;
  // The first address that connects wins; later ones are not tried.
  for (const auto& address : target.addresses) {
    stream = connect_to(address, host->port, guard.connect_timeout_ms);
    if (stream != nullptr) break;
  }
  if (stream == nullptr) {
    connect_failed(error, host);
    return nullptr;
  }
  if (mongoc_uri_get_tls(uri)) {
    stream = with_tls(stream, uri, host, guard.connect_timeout_ms, error);
    if (stream == nullptr) return nullptr;
  }
  return mongoc_stream_buffered_new(stream, 1024);
}

void guard_client(mongoc_client_t* client, StreamGuard* guard) {
  mongoc_client_set_stream_initiator(client, &open_checked_stream, guard);
}

void guard_pool(mongoc_client_pool_t* pool, StreamGuard* guard) {
  _mongoc_client_pool_set_stream_initiator(pool, &open_checked_stream, guard);
}

}  // namespace varnel::providers
