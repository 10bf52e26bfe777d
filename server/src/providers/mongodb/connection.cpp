/*
 * Builds the driver URI with the provider's time limits and applies the network policy to MongoDB
 * hosts both before and after connecting. check_seed_hosts runs before any client exists.
 * test_connection then makes a one-off client whose streams go through the guard, pings and vets
 * the reached servers with check_reached_servers, and reads the version. Policy refusals are
 * rewritten into the driver's closed-port wording, with the policy's reason kept as the log note.
 * The constructor extends the pool key with a fingerprint of the connection settings.
 */
#include "providers/mongodb/connection.hpp"

#include <optional>

#include "providers/errors.hpp"
#include "providers/mongodb/checked_stream.hpp"
#include "providers/mongodb/provider_impl.hpp"

namespace varnel::providers {

// The whole URI is always listed; the password is added only when the URI parses and the password
// is non-empty.
std::vector<std::string> mongo_secrets(const MongoConfig& config) {
  std::vector<std::string> out{config.uri};
  std::unique_ptr<mongoc_uri_t, UriDeleter> uri(mongoc_uri_new(config.uri.c_str()));
  if (uri) {
    if (const char* p = mongoc_uri_get_password(uri.get()); p && *p) out.emplace_back(p);
  }
  return out;
}

// These options override any the URI text sets. For example, a connect budget of 5000 ms sets both
// server selection and connect to 5000, and a statement budget of 30000 gives a 35000 ms socket
// time-out, so the socket outlasts the maxTimeMS that operations send.
std::unique_ptr<mongoc_uri_t, UriDeleter> prepared_uri(const MongoConfig& config,
                                                       const TimeBudget& budget,
                                                       std::size_t pool_size) {
  bson_error_t error;
  std::unique_ptr<mongoc_uri_t, UriDeleter> uri(
      mongoc_uri_new_with_error(config.uri.c_str(), &error));
  if (!uri) throw_mongo_error(error, mongo_secrets(config));
  const auto connect_ms = static_cast<int32_t>(budget.connect.count());
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, connect_ms);
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, connect_ms);
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SOCKETTIMEOUTMS,
                                 static_cast<int32_t>(budget.statement.count() + 5'000));
  // A retried read after a socket time-out would wait the whole time-out again, past the
  // answer budget; a failed read is answered instead.
  mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_RETRYREADS, false);
  // test_connection passes 1 here; the pools pass their per-key limit.
  mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_MAXPOOLSIZE,
                                 static_cast<int32_t>(pool_size));
  mongoc_uri_set_appname(uri.get(), "varnel");
  return uri;
}

namespace {

// A refusal in the words the driver uses for a closed port.
ProviderError as_refused_connection(const ProviderError& refusal) {
  // The driver-style error is built only to borrow its text (no secrets are needed). The kind
  // stays blocked_target, and the policy's own reason survives only in the log note.
  const ProviderError refused = map_mongo_error(
      MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT, "Failed to connect to target host", {});
  return {ErrorKind::blocked_target, refused.what(), {}, refusal.log_note()};
}

void check_each(const std::vector<std::pair<std::string, std::uint16_t>>& hosts,
                const NetworkPolicy& policy) {
  for (const auto& [host, port] : hosts) check_target(host, port, policy);
}

}  // namespace

// Without SRV, each configured host and port is checked. With SRV, each configured name becomes a
// record name: service "mongodb" and host h give "_mongodb._tcp.h". The service comes from
// srvServiceName and defaults to "mongodb", also when the URI fails to parse.
void check_seed_hosts(const MongoConfig& config, const NetworkPolicy& policy) {
  try {
    if (!config.srv) return check_each(config.hosts, policy);
    std::unique_ptr<mongoc_uri_t, UriDeleter> uri(mongoc_uri_new(config.uri.c_str()));
    const char* service =
        uri ? mongoc_uri_get_option_as_utf8(uri.get(), MONGOC_URI_SRVSERVICENAME, "mongodb")
            : "mongodb";
    for (const auto& [name, unused] : config.hosts) {
      check_srv_targets("_" + std::string(service) + "._tcp." + name, policy);
    }
  } catch (const ProviderError& e) {
    // A blocked target becomes the closed-port wording. An unknown host is reworded only for SRV.
    // Every other error passes through unchanged.
    if (e.kind() == ErrorKind::blocked_target) throw as_refused_connection(e);
    if (e.kind() == ErrorKind::unknown_host && config.srv) {
      // The driver's words, not the name of the DNS record we asked for.
      throw map_mongo_error(MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_NAME_RESOLUTION, "", {});
    }
    throw;
  }
}

// The ping comes first so the driver has discovered its topology before the server descriptions
// are read. The loop stops at the first refusal, and non-blocking errors from check_target are
// ignored. The descriptions are freed before anything is thrown.
void check_reached_servers(mongoc_client_t* client, const MongoConfig& config,
                           const NetworkPolicy& policy) {
  bson_error_t error;
  Bson ping(BCON_NEW("ping", BCON_INT32(1)));
  bson_t reply;
  bool ok = mongoc_client_command_simple(client, config.database.c_str(), ping.get(), nullptr,
                                         &reply, &error);
  bson_destroy(&reply);
  if (!ok) throw_mongo_error(error, mongo_secrets(config));
  std::size_t n = 0;
  mongoc_server_description_t** servers = mongoc_client_get_server_descriptions(client, &n);
  std::optional<ProviderError> refused;
  for (std::size_t i = 0; i < n && !refused; ++i) {
    const mongoc_host_list_t* host = mongoc_server_description_host(servers[i]);
    try {
      check_target(host->host, host->port, policy);
    } catch (const ProviderError& e) {
      if (e.kind() == ErrorKind::blocked_target) refused = as_refused_connection(e);
    }
  }
  mongoc_server_descriptions_destroy_all(servers, n);
  if (refused) throw *refused;
}

// Failures are not reported: an error, a missing version or a non-string version all give an empty
// string. The reply is destroyed on both paths because the driver initializes it either way.
std::string server_version(mongoc_client_t* client) {
  Bson cmd(BCON_NEW("buildInfo", BCON_INT32(1)));
  bson_t reply;
  bson_error_t error;
  std::string version;
  if (mongoc_client_command_simple(client, "admin", cmd.get(), nullptr, &reply, &error)) {
    bson_iter_t it;
    if (bson_iter_init_find(&it, &reply, "version") && BSON_ITER_HOLDS_UTF8(&it)) {
      version = bson_iter_utf8(&it, nullptr);
    }
  }
  bson_destroy(&reply);
  return version;
}

// config is copied rather than moved because mongo_secrets(config) reads it later in the same
// left-to-right braced list.
MongoProvider::MongoProvider(MongoConfig config, MongoPools& pools, std::string pool_key,
                             NetworkPolicy policy, TimeBudget budget)
    : impl_(std::make_unique<Impl>(Impl{config, pools, std::move(pool_key), std::move(policy),
                                        budget, mongo_secrets(config)})) {
  // The fingerprint gives providers with the same pool_key but different settings separate pools.
  impl_->key += "|" + fingerprint(ConnectionSettings(impl_->config));
}

MongoProvider::~MongoProvider() = default;

// ProviderErrors never escape; they are folded into check. guard is declared before client, so it
// is destroyed after it, as the client's streams need the guard for as long as the client lives.
ConnectionCheck MongoProvider::test_connection() {
  ConnectionCheck check;
  try {
    check_seed_hosts(impl_->config, impl_->policy);
    StreamGuard guard{impl_->policy, static_cast<std::int32_t>(impl_->budget.connect.count())};
    auto uri = prepared_uri(impl_->config, impl_->budget, 1);
    bson_error_t error;
    std::unique_ptr<mongoc_client_t, ClientDeleter> client(
        mongoc_client_new_from_uri_with_error(uri.get(), &error));
    if (!client) throw_mongo_error(error, impl_->secrets);
    mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);
    guard_client(client.get(), &guard);
    check_reached_servers(client.get(), impl_->config, impl_->policy);
    check.server_version = server_version(client.get());
    check.valid = true;
  } catch (const ProviderError& e) {
    check.error = e.what();
    check.error_kind = e.kind();
    check.log_note = e.log_note();
  }
  return check;
}

// The driver's NULL-terminated list holds names only. admin, local and config are left out, and
// the list is freed with bson_strfreev.
std::vector<std::string> MongoProvider::list_databases() {
  auto c = impl_->client();
  Bson opts(BCON_NEW("nameOnly", BCON_BOOL(true)));
  bson_error_t error;
  char** list = mongoc_client_get_database_names_with_opts(c.get(), opts.get(), &error);
  if (list == nullptr) throw_mongo_error(error, impl_->secrets);
  std::vector<std::string> out;
  for (char** p = list; *p != nullptr; ++p) {
    std::string_view name = *p;
    if (name != "admin" && name != "local" && name != "config") out.emplace_back(name);
  }
  bson_strfreev(list);
  return out;
}

}  // namespace varnel::providers
