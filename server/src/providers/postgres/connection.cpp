/*
 * Opens libpq connections for the Postgres provider and runs its statements inside transactions.
 * connect checks every host through the network policy and pins the connection to the addresses it
 * approved. begin_statements, begin_with and read put BEGIN, the session settings and one
 * statement into a single pipeline. The constructor extends the pool key with the settings'
 * fingerprint, and test_connection turns any ProviderError into a ConnectionCheck instead of
 * throwing.
 */
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>

#include "providers/network_guard.hpp"
#include "providers/postgres/provider_impl.hpp"

namespace varnel::providers {

template <>
void ConnDeleter<PgConnection>::operator()(PgConnection* conn) const {
  delete conn;
}

std::unique_ptr<PgConnection> PostgresProvider::Impl::connect() const {
  // Without a password, libpq could take one from these environment variables. A connection string
  // that names no password is refused rather than borrowing the process's credentials.
  static const char* const ambient[] = {"PGPASSWORD", "PGSERVICE", "PGSERVICEFILE"};
  if (config.password.empty()) {
    for (const char* name : ambient) {
      if (std::getenv(name) != nullptr) {
        throw ProviderError(ErrorKind::invalid_request,
                            "A password is required in the connection string.");
      }
    }
  }
  std::string hosts, addrs, ports;
  for (const auto& h : config.hosts) {
    ResolvedTarget target = check_target(h.name, h.port, policy);
    std::size_t used = 0;
    for (const auto& address : target.addresses) {
      // At most four approved addresses per host are used. The host name is repeated for each one,
      // so certificate checks see the name while hostaddr fixes the address actually dialled.
      if (used++ == 4) break;
      if (!hosts.empty()) {
        hosts += ',';
        addrs += ',';
        ports += ',';
      }
      hosts += h.name;
      addrs += address;
      ports += std::to_string(h.port);
    }
  }
  const bool verify = config.sslmode == "verify-ca" || config.sslmode == "verify-full";
  // Whole seconds, rounded up and never below 2. For example, 2500 gives (2500+999)/1000 = 3,
  // while 500 gives 1, raised to 2.
  const std::string timeout =
      std::to_string(std::max<long long>(2, (budget.connect.count() + 999) / 1000));
  // The TCP user time-out is the statement budget plus ten seconds. The server-side
  // statement_timeout therefore fires before the socket gives up.
  const std::string user_timeout =
      std::to_string((budget.statement + std::chrono::seconds(10)).count());
  std::vector<std::pair<std::string, std::string>> kv = {
      {"host", hosts},
      {"hostaddr", addrs},
      {"port", ports},
      {"sslmode", config.sslmode},
      {"connect_timeout", timeout},
      {"client_encoding", "UTF8"},
      {"passfile", kNoFile},
      {"sslcert", kNoFile},
      {"sslkey", kNoFile},
      {"sslcrl", kNoFile},
      {"sslrootcert", verify ? X509_get_default_cert_file() : kNoFile},
      {"gssencmode", "disable"},
      {"keepalives", "1"},
      {"keepalives_idle", "30"},
      {"tcp_user_timeout", user_timeout},
      {"application_name", "varnel"},
  };
  if (!config.user.empty()) kv.emplace_back("user", config.user);
  if (!config.password.empty()) kv.emplace_back("password", config.password);
  if (!config.database.empty()) kv.emplace_back("dbname", config.database);
  // A key in the extra settings that already appears above replaces that value in place. Any other
  // key is appended.
  for (const auto& [k, v] : config.extra) {
    auto same = std::find_if(kv.begin(), kv.end(), [&](const auto& p) { return p.first == k; });
    if (same != kv.end()) {
      same->second = v;
    } else {
      kv.emplace_back(k, v);
    }
  }
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : kv) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  // PQconnectdbParams reads both arrays up to a null entry. The final 0 stops a dbname value from
  // being expanded as a connection string.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* raw = PQconnectdbParams(keys.data(), values.data(), 0);
  const std::string host = config.hosts.empty() ? std::string() : config.hosts.front().name;
  // The raw handle is wrapped before the status check, so a failed connection is finished when the
  // exception leaves.
  auto conn = std::make_unique<PgConnection>(raw, host, config.effective_database(), secrets());
  if (raw == nullptr || PQstatus(raw) != CONNECTION_OK) {
    throw map_postgres_error(raw ? PQerrorMessage(raw) : "out of memory", "", Phase::connect, host,
                             config.effective_database(), secrets());
  }
  return conn;
}

// BEGIN and the transaction's settings, to go first in a pipeline.
std::vector<PgConnection::Statement> PostgresProvider::Impl::begin_statements(Access access) const {
  // set_config with true is local to the transaction, so these settings end with its ROLLBACK or
  // COMMIT.
  return {{access == Access::read_only ? "BEGIN READ ONLY" : "BEGIN", {}},
          {"SELECT set_config('statement_timeout', $1, true), set_config('TimeZone', 'UTC', true),"
           " set_config('DateStyle', 'ISO, YMD', true), set_config('IntervalStyle', 'iso_8601', "
           "true),"
           " set_config('extra_float_digits', '3', true), set_config('bytea_output', 'hex', true)",
           {sql_number(budget.statement.count())}}};
}

// Starts the transaction and runs one statement in the same round trip.
PgResult PostgresProvider::Impl::begin_with(PgConnection& c, std::string sql, Params params) {
  auto statements = begin_statements();
  statements.push_back({std::move(sql), std::move(params)});
  // The last result is the caller's statement; the earlier two belong to BEGIN and the settings.
  return std::move(c.pipeline(statements, budget.statement).back());
}

// A read-only statement in its own transaction: one round trip; the closing ROLLBACK is not
// waited for.
PgResult PostgresProvider::Impl::read(PgConnection& c, std::string sql, Params params) {
  auto r = begin_with(c, std::move(sql), std::move(params));
  // The answer is left unread; the connection's next use drains it first.
  c.send_and_forget("ROLLBACK");
  return r;
}

PostgresProvider::PostgresProvider(PostgresConfig config, PgPool& pool, std::string pool_key,
                                   NetworkPolicy policy, TimeBudget budget)
    : impl_(std::make_unique<Impl>(
          Impl{std::move(config), pool, std::move(pool_key), std::move(policy), budget})) {
  // Providers whose connection settings differ get different keys, so they never share pooled
  // connections.
  impl_->key += "|" + fingerprint(ConnectionSettings(impl_->config));
}

PostgresProvider::~PostgresProvider() = default;

ConnectionCheck PostgresProvider::test_connection() {
  ConnectionCheck check;
  try {
    auto conn = impl_->connect();
    conn->exec("SELECT 1", {}, impl_->budget.statement);
    check.valid = true;
    // PQparameterStatus can return null, which is reported as an empty version.
    check.server_version = PQparameterStatus(conn->raw(), "server_version")
                               ? PQparameterStatus(conn->raw(), "server_version")
                               : "";
  } catch (const ProviderError& e) {
    check.error = e.what();
    check.error_kind = e.kind();
    check.log_note = e.log_note();
  }
  return check;
}

}  // namespace varnel::providers
