#pragma once
// Connection settings parsed from what the add-project wizard stores: a PostgreSQL connection
// string, the MySQL fields, a MongoDB URI with its database, a Firebase service account.
// Parsing checks shape only; nothing here opens a connection.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "providers/kind.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

struct PostgresConfig {
  struct Host {
    std::string name;  // host name or numeric address
    std::uint16_t port = 5432;
  };
  std::vector<Host> hosts;
  std::string user;
  std::string password;
  std::string database;            // empty: the server's default (the user name)
  std::string sslmode = "prefer";  // disable, allow, prefer, require, verify-ca, verify-full
  // Harmless libpq keywords passed through as given (options, target_session_attrs, …).
  std::vector<std::pair<std::string, std::string>> extra;

  std::string effective_database() const { return database.empty() ? user : database; }
};

// Accepts postgres:// and postgresql:// URIs (and libpq key=value text). Keywords that would
// make libpq read files on this machine (service, passfile, sslkey, sslcert, sslrootcert, …)
// are refused, as are Unix socket paths. Throws ProviderError(invalid_request).
PostgresConfig parse_postgres_url(std::string_view connection_string);

// The wizard's recogniser: trimmed text beginning with postgres:// or postgresql://.
bool is_postgres_connection_string(std::string_view text);

enum class TlsMode { disabled, preferred, required, verify_ca, verify_identity };

struct MysqlConfig {
  std::string host;
  std::uint16_t port = 3306;
  std::string user;
  std::string password;
  std::string database;  // may be empty (listing databases)
  TlsMode tls = TlsMode::preferred;
};

// mysql://user:password@host:port/database?ssl-mode=REQUIRED
MysqlConfig parse_mysql_url(std::string_view url);

// The wizard's fields; both `mysql_host` and `host` spellings are read. The port may be a
// number or numeric text; empty means 3306. Optional `mysql_ssl_mode` / `ssl_mode`.
MysqlConfig mysql_config_from_fields(const boost::json::object& fields);

struct MongoConfig {
  std::string uri;
  std::string database;  // the one to work in
  bool srv = false;
  bool tls = false;
  std::vector<std::pair<std::string, std::uint16_t>> hosts;  // seed list (SRV: the SRV name)
};

// The database named in the URI path ("mongodb+srv://u:p@h/shop?x=1" → "shop"), or none.
std::optional<std::string> mongo_database_from_uri(std::string_view uri);

// Checks the URI with the driver's parser; `database` wins over the URI path, which wins
// over `fallback` ("admin" for the connection test, none for project use → error).
MongoConfig parse_mongo_config(std::string_view uri, std::string_view database,
                               std::string_view fallback = {});

struct ServiceAccount {
  std::string project_id;
  std::string client_email;
  std::string private_key;  // PEM
  std::string private_key_id;
};

// The service account JSON (object or its text). Throws ProviderError(invalid_request) naming
// what is missing, never echoing the key.
ServiceAccount parse_service_account(const boost::json::value& value);

struct FirebaseConfig {
  ServiceAccount account;
  std::string project_id;   // the service account's unless stored separately
  std::string database_id;  // "(default)" unless stored
};

// A Supabase project reached through its own HTTPS APIs (no database connection string): the
// project URL with the service-role key, and optionally a management access token for SQL.
struct SupabaseConfig {
  std::string url;               // scheme://host[:port], no path, no trailing slash
  std::string service_key;       // service-role key
  std::string management_token;  // empty: no SQL through the management API
  std::string project_ref;       // first label of the host name
};

// From the wizard's fields `supabase_url`, `service_role_key`, `management_api_key`. Throws
// ProviderError(invalid_request) naming what is missing or malformed, never echoing a key.
// Reaching only the management API (a project that also has a connection string) needs no
// service-role key.
SupabaseConfig supabase_config_from_fields(const boost::json::object& fields,
                                           bool require_service_key = true);

using ConnectionSettings =
    std::variant<PostgresConfig, MysqlConfig, MongoConfig, FirebaseConfig, SupabaseConfig>;

// From a project's `db_provider` and its stored credentials object (the fields of the
// create-project call). supabase counts as PostgreSQL when it has a connection string, and
// is reached through its platform APIs otherwise.
ConnectionSettings settings_from_credentials(std::string_view db_provider,
                                             const boost::json::object& credentials);

Engine engine_of(const ConnectionSettings& settings);

// A stable text that changes whenever anything about the connection changes; pools key on its
// hash so new credentials never reuse an old connection.
std::string fingerprint(const ConnectionSettings& settings);

namespace detail {
void init_mongoc_once();  // the driver needs one global initialisation
}  // namespace detail

}  // namespace varnel::providers
