/*
 * Opens and drives libmariadb connections for the MySQL provider. connect checks the target
 * against the network policy, sets time-outs, TLS and the allowed login methods, connects, checks
 * the peer again when a host name was dialled, and then setup_session applies session limits and
 * records the SQL mode. query runs prepared statements with text-bound parameters and reads every
 * cell back as text, while exec runs plain text statements. test_connection and list_databases
 * open their own connections instead of borrowing from the pool.
 */
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "providers/mysql/provider_impl.hpp"
#include "providers/mysql/values.hpp"
#include "providers/network_guard.hpp"
#include "providers/values.hpp"

namespace varnel::providers {
namespace {

// Login methods a server may ask for. The clear-text and dialog plugins would hand the
// password to whoever answers, so a rogue server cannot pick them.
constexpr const char* kAllowedAuth =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";

// If getpeername fails, the reason stays "unknown" and the connection is refused. Otherwise
// refusal_reason returns an empty string for an address the policy allows.
void check_peer(MYSQL* raw, const std::string& host, const NetworkPolicy& policy) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  std::string reason = "the address reached is unknown";
  if (getpeername(static_cast<int>(mysql_get_socket(raw)), reinterpret_cast<sockaddr*>(&peer),
                  &length) == 0) {
    reason = refusal_reason(reinterpret_cast<const sockaddr&>(peer), policy);
  }
  if (!reason.empty()) throw policy_refusal(host, "the address reached: " + reason);
}

}  // namespace

template <>
void ConnDeleter<MysqlConnection>::operator()(MysqlConnection* conn) const {
  // Deleting runs MysqlConnection's destructor, which closes the handle with mysql_close.
  delete conn;
}

// Text protocol, no parameters, results discarded.
void MysqlConnection::exec(const std::string& sql) {
  if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
    throw error(mysql_errno(conn_), mysql_error(conn_));
  }
  // Drains every result set the server sends (CLIENT_MULTI_RESULTS is set at connect), so the
  // connection stays in sync for the next command.
  do {
    if (MYSQL_RES* r = mysql_store_result(conn_)) mysql_free_result(r);
  } while (mysql_next_result(conn_) == 0);
}

MysqlResult MysqlConnection::query(const std::string& sql, const Params& params) {
  std::unique_ptr<MYSQL_STMT, StmtCloser> st(mysql_stmt_init(conn_));
  if (!st) throw error(mysql_errno(conn_), mysql_error(conn_));
  auto fail = [&] { return error(mysql_stmt_errno(st.get()), mysql_stmt_error(st.get())); };
  if (mysql_stmt_prepare(st.get(), sql.data(), sql.size()) != 0) throw fail();
  // The MYSQL_BIND entries point into in_len and into the params strings, so both must outlive
  // mysql_stmt_execute. A missing value is bound as NULL, and every other value is bound as text
  // for the server to convert.
  std::vector<MYSQL_BIND> in(params.size());
  std::vector<unsigned long> in_len(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    std::memset(&in[i], 0, sizeof(MYSQL_BIND));
    if (!params[i]) {
      in[i].buffer_type = MYSQL_TYPE_NULL;
    } else {
      in[i].buffer_type = MYSQL_TYPE_STRING;
      in[i].buffer = const_cast<char*>(params[i]->data());
      in[i].buffer_length = params[i]->size();
      in_len[i] = params[i]->size();
      in[i].length = &in_len[i];
    }
  }
  if (!in.empty() && mysql_stmt_bind_param(st.get(), in.data()) != 0) throw fail();
  if (mysql_stmt_execute(st.get()) != 0) throw fail();
  MysqlResult result;
  std::unique_ptr<MYSQL_RES, ResCloser> meta(mysql_stmt_result_metadata(st.get()));
  // No result metadata means the statement returns no rows, as INSERT, UPDATE or DELETE do, so the
  // affected count and insert id are reported instead.
  if (!meta) {
    result.affected = mysql_stmt_affected_rows(st.get());
    result.insert_id = mysql_stmt_insert_id(st.get());
    return result;
  }
  // Makes store_result fill each field's max_length with its longest value, so the buffers below
  // fit most values without fetching again.
  my_bool update_max = 1;
  mysql_stmt_attr_set(st.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
  if (mysql_stmt_store_result(st.get()) != 0) throw fail();
  const unsigned n = mysql_num_fields(meta.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  std::vector<std::string> buffers(n);
  std::vector<MYSQL_BIND> out(n);
  std::vector<unsigned long> out_len(n);
  std::vector<my_bool> out_null(n), out_error(n);
  for (unsigned i = 0; i < n; ++i) {
    result.fields.push_back(field_of(fields[i]));
    // At least 64 bytes plus one: a max_length of 10 gives 65 bytes, and 200 gives 201.
    buffers[i].resize(std::max<unsigned long>(fields[i].max_length, 64) + 1);
    std::memset(&out[i], 0, sizeof(MYSQL_BIND));
    out[i].buffer_type = MYSQL_TYPE_STRING;
    out[i].buffer = buffers[i].data();
    out[i].buffer_length = buffers[i].size();
    out[i].length = &out_len[i];
    out[i].is_null = &out_null[i];
    out[i].error = &out_error[i];
  }
  if (mysql_stmt_bind_result(st.get(), out.data()) != 0) throw fail();
  for (;;) {
    // A truncated value returns MYSQL_DATA_TRUNCATED, which is neither NO_DATA nor 1, so the loop
    // goes on and the per-column length check below handles it.
    int rc = mysql_stmt_fetch(st.get());
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) throw fail();
    std::vector<std::optional<std::string>> row(n);
    for (unsigned i = 0; i < n; ++i) {
      if (out_null[i]) continue;
      if (out_len[i] > out[i].buffer_length) {  // longer than the buffer: read it whole
        buffers[i].resize(out_len[i] + 1);
        out[i].buffer = buffers[i].data();
        out[i].buffer_length = buffers[i].size();
        if (mysql_stmt_fetch_column(st.get(), &out[i], i, 0) != 0) throw fail();
        // Binding again makes later rows use the grown buffer's new address instead of the old
        // one.
        if (mysql_stmt_bind_result(st.get(), out.data()) != 0) throw fail();
      }
      // The copy uses the reported length, so values that hold NUL bytes stay whole.
      row[i] = std::string(buffers[i].data(), out_len[i]);
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

std::unique_ptr<MysqlConnection> MysqlProvider::Impl::connect(bool with_database) const {
  static std::once_flag once;
  // The library is initialised once per process, and call_once keeps this safe across threads.
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  // The host is resolved and checked against the policy before any connection. The first checked
  // address is dialled, so the library does not resolve the name again.
  ResolvedTarget target = check_target(config.host, config.port, policy);
  MYSQL* raw = mysql_init(nullptr);
  if (raw == nullptr) throw ProviderError(ErrorKind::unavailable, "Out of memory.");
  auto conn = std::make_unique<MysqlConnection>(raw, config.host, config.database, secrets());
  // The connect time-out is in whole seconds, rounded up with a minimum of 1: 2500 ms gives 3, and
  // 0 gives 1.
  unsigned connect_s =
      static_cast<unsigned>(std::max<long long>(1, (budget.connect.count() + 999) / 1000));
  // The statement budget is rounded up to seconds plus 5, for example 30000 ms gives 35. This
  // leaves the server-side limit from setup_session room to end the statement first.
  unsigned read_s = static_cast<unsigned>((budget.statement.count() + 999) / 1000 + 5);
  unsigned zero = 0;
  unsigned tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(raw, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
  mysql_optionsv(raw, MYSQL_OPT_READ_TIMEOUT, &read_s);
  mysql_optionsv(raw, MYSQL_OPT_WRITE_TIMEOUT, &read_s);
  mysql_optionsv(raw, MYSQL_OPT_LOCAL_INFILE, &zero);  // a rogue server could read our files
  // Forcing TCP stops the library from turning "localhost" into a Unix socket connection, which
  // would bypass the address check.
  mysql_optionsv(raw, MYSQL_OPT_PROTOCOL, &tcp);
  mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(raw, MARIADB_OPT_RESTRICTED_AUTH, kAllowedAuth);
  std::string connect_to = target.addresses.front();
  if (config.tls != TlsMode::disabled) {
    // "preferred" tries TLS without requiring it, and every other enabled mode enforces it. Only
    // verify_ca and verify_identity check the certificate, against the system's default CA file.
    my_bool enforce = config.tls != TlsMode::preferred;
    my_bool verify = config.tls == TlsMode::verify_ca || config.tls == TlsMode::verify_identity;
    // All nulls: TLS is turned on with no client certificate or key.
    mysql_ssl_set(raw, nullptr, nullptr, nullptr, nullptr, nullptr);
    mysql_optionsv(raw, MYSQL_OPT_SSL_ENFORCE, &enforce);
    mysql_optionsv(raw, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    if (verify) {
      mysql_optionsv(raw, MYSQL_OPT_SSL_CA, X509_get_default_cert_file());
      connect_to = config.host;  // the certificate names the host, not the address
    }
  }
  // A null database connects with no default database, which list_databases uses.
  const char* db = with_database && !config.database.empty() ? config.database.c_str() : nullptr;
  // An empty password, never a null one: null would make the library read MYSQL_PWD.
  if (mysql_real_connect(raw, connect_to.c_str(), config.user.c_str(), config.password.c_str(), db,
                         config.port, nullptr,
                         CLIENT_FOUND_ROWS | CLIENT_MULTI_RESULTS) == nullptr) {
    throw map_mysql_error(mysql_errno(raw), mysql_error(raw), Phase::connect, config.host,
                          config.database, secrets());
  }
  // With certificate checks the library looked the name up again: the address it reached
  // must pass the same policy before anything more is sent.
  if (connect_to != target.addresses.front()) check_peer(raw, config.host, policy);
  // The library's TLS enforcement only acts together with certificate checks, so the
  // negotiated cipher is checked here: "required" must never quietly run in the clear.
  if (config.tls != TlsMode::disabled && config.tls != TlsMode::preferred &&
      mysql_get_ssl_cipher(raw) == nullptr) {
    throw ProviderError(ErrorKind::tls,
                        "TLS was required but " + config.host + " does not offer it.");
  }
  // The version text decides three things: the session time-limit variable in setup_session, the
  // count time-limit form in rows(), and how a "NULL" default is read in load_table.
  conn->mariadb =
      std::string_view(mysql_get_server_info(raw)).find("MariaDB") != std::string_view::npos;
  setup_session(*conn);
  return conn;
}

void MysqlProvider::Impl::setup_session(MysqlConnection& c) const {
  const auto seconds = budget.statement.count() / 1000.0;
  // MariaDB takes the limit in seconds and MySQL in milliseconds, so 2500 ms becomes "2.5" or
  // "2500". The UTC time zone makes TIMESTAMP values read back in UTC.
  c.exec(c.mariadb
             ? "SET SESSION max_statement_time = " + double_text(seconds) + ", time_zone = '+00:00'"
             : "SET SESSION max_execution_time = " + std::to_string(budget.statement.count()) +
                   ", time_zone = '+00:00'");
  // The SQL mode is recorded so rows() knows whether a backslash is already the LIKE escape
  // character.
  auto mode = c.query("SELECT @@SESSION.sql_mode", {});
  c.no_backslash_escapes = !mode.rows.empty() && mode.rows[0][0] &&
                           mode.rows[0][0]->find("NO_BACKSLASH_ESCAPES") != std::string::npos;
}

MysqlProvider::MysqlProvider(MysqlConfig config, MysqlPool& pool, std::string pool_key,
                             NetworkPolicy policy, TimeBudget budget)
    : impl_(std::make_unique<Impl>(
          Impl{std::move(config), pool, std::move(pool_key), std::move(policy), budget})) {
  // A fingerprint of the settings is added to the pool key, so providers given the same key but
  // different settings do not share connections.
  impl_->key += "|" + fingerprint(ConnectionSettings(impl_->config));
}

MysqlProvider::~MysqlProvider() = default;

ConnectionCheck MysqlProvider::test_connection() {
  ConnectionCheck check;
  // A fresh connection outside the pool is used. Only ProviderError is turned into a failed check,
  // and any other exception propagates.
  try {
    auto conn = impl_->connect();
    auto r = conn->query("SELECT VERSION()", {});
    check.valid = true;
    check.server_version = r.rows.at(0).at(0).value_or("");
  } catch (const ProviderError& e) {
    check.error = e.what();
    check.error_kind = e.kind();
    check.log_note = e.log_note();
  }
  return check;
}

std::vector<std::string> MysqlProvider::list_databases() {
  // Listing works without a database, so it never borrows a connection made for one.
  auto conn = impl_->connect(false);
  auto r = conn->query("SHOW DATABASES", {});
  std::vector<std::string> out;
  for (const auto& row : r.rows) {
    const std::string name = row.at(0).value_or("");
    // The server's own system schemas are left out of the list.
    if (name == "information_schema" || name == "mysql" || name == "performance_schema" ||
        name == "sys") {
      continue;
    }
    out.push_back(name);
  }
  return out;
}

}  // namespace varnel::providers
