/*
 * Implements MysqlProvider on the MariaDB client library. Impl::connect opens a connection with
 * the configured time limits and TLS checks, then sets up the session. with_connection borrows a
 * connection from the shared pool, runs a body on it, and on an exception rolls back or discards
 * the connection. MysqlConnection wraps the handle: exec runs text-protocol statements, and query
 * runs one prepared statement and returns every cell as optional text. Table operations load
 * column metadata, build SQL from quoted identifiers and ? binds, and turn rows into JSON through
 * rows_of and convert. Writes run inside one transaction and check that exactly one row matched.
 */
#include "providers/mysql_provider.hpp"

#include <mysql.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/encoding.hpp"
#include "providers/identifiers.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

using Clock = std::chrono::steady_clock;
using Params = std::vector<std::optional<std::string>>;

namespace {

// Login methods a server may ask for. The clear-text and dialog plugins would hand the
// password to whoever answers, so a rogue server cannot pick them.
constexpr const char* kAllowedAuth =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";

// Column metadata kept after the result handle is freed. json is set for the JSON type or for a
// MariaDB column whose format name is json.
struct Field {
  std::string name;
  enum_field_types type = MYSQL_TYPE_STRING;
  unsigned charsetnr = 0;
  bool json = false;
};

// Rows hold text cells, where nullopt means SQL NULL. affected and insert_id are filled only for
// statements that return no result set.
struct Result {
  std::vector<Field> fields;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::uint64_t affected = 0;
  std::uint64_t insert_id = 0;
};

// The name is copied with its explicit length. The JSON flag comes from the type or from MariaDB's
// format-name attribute, whose length is checked before strncmp so that longer names do not match.
Field field_of(const MYSQL_FIELD& f) {
  Field out{std::string(f.name, f.name_length), f.type, f.charsetnr, f.type == MYSQL_TYPE_JSON};
  MARIADB_CONST_STRING attr{};
  if (mariadb_field_attr(&attr, &f, MARIADB_FIELD_ATTR_FORMAT_NAME) == 0 && attr.length == 4 &&
      std::strncmp(attr.str, "json", 4) == 0) {
    out.json = true;
  }
  return out;
}

// Binary means a byte-string type with character set 63, named blob, binary or varbinary by
// type_name, or any geometry value. These are the cells convert base64-encodes.
bool is_binary_string(const Field& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return f.charsetnr == 63;
    case MYSQL_TYPE_GEOMETRY:
      return true;
    default:
      return false;
  }
}

// Numeric types become numbers where number_or_text allows. Other types fall through to JSON
// parsing, base64 or plain text.
boost::json::value convert(const Field& f, std::string_view text) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return number_or_text(text);
    case MYSQL_TYPE_BIT: {
      unsigned long long v = 0;
      // BIT bytes are big-endian, so bytes 0x01 0x02 give 258.
      for (unsigned char c : text) v = (v << 8) | c;
      return number_or_text(std::to_string(v));
    }
    case MYSQL_TYPE_NULL:
      return nullptr;
    default:
      break;
  }
  // Text that fails to parse is returned as a string instead of failing the row.
  if (f.json) {
    boost::system::error_code ec;
    auto v = boost::json::parse(text, ec);
    if (!ec) return v;
  }
  if (is_binary_string(f)) return boost::json::string(core::base64_encode(text));
  return boost::json::string(text);
}

// The column type as a person reads it, for the fields of a run-SQL answer.
const char* type_name(const Field& f) {
  // Checked first so a MariaDB JSON column, whose type code is text, reads as json.
  if (f.json) return "json";
  switch (f.type) {
    case MYSQL_TYPE_TINY:
      return "tinyint";
    case MYSQL_TYPE_SHORT:
      return "smallint";
    case MYSQL_TYPE_INT24:
      return "mediumint";
    case MYSQL_TYPE_LONG:
      return "int";
    case MYSQL_TYPE_LONGLONG:
      return "bigint";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return "decimal";
    case MYSQL_TYPE_FLOAT:
      return "float";
    case MYSQL_TYPE_DOUBLE:
      return "double";
    case MYSQL_TYPE_YEAR:
      return "year";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return "date";
    case MYSQL_TYPE_TIME:
      return "time";
    case MYSQL_TYPE_DATETIME:
      return "datetime";
    case MYSQL_TYPE_TIMESTAMP:
      return "timestamp";
    case MYSQL_TYPE_BIT:
      return "bit";
    case MYSQL_TYPE_JSON:
      return "json";
    case MYSQL_TYPE_ENUM:
      return "enum";
    case MYSQL_TYPE_SET:
      return "set";
    case MYSQL_TYPE_GEOMETRY:
      return "geometry";
    case MYSQL_TYPE_NULL:
      return "null";
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return f.charsetnr == 63 ? "blob" : "text";
    case MYSQL_TYPE_STRING:
      return f.charsetnr == 63 ? "binary" : "char";
    default:
      return f.charsetnr == 63 ? "varbinary" : "varchar";
  }
}

// What a JSON value is bound as in MySQL: booleans as 1/0 (the text "true" is not a number
// there), objects and arrays as JSON text.
std::optional<std::string> bind_for(const boost::json::value& v) {
  // Null binds as SQL NULL; every other value goes through bind_text.
  if (v.is_null()) return std::nullopt;
  if (v.is_bool()) return v.get_bool() ? "1" : "0";
  return bind_text(v);
}

// Deleters for unique_ptr, so statement and result handles are freed on every path, including
// throws.
struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
struct ResCloser {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

}  // namespace

// Owns one client handle and closes it on destruction. It cannot be copied, because two copies
// would close the same handle twice.
class MysqlConnection {
 public:
  MysqlConnection(MYSQL* conn, std::string host, std::string database,
                  std::vector<std::string> secrets)
      : conn_(conn),
        host_(std::move(host)),
        database_(std::move(database)),
        secrets_(std::move(secrets)) {}
  ~MysqlConnection() { mysql_close(conn_); }
  MysqlConnection(const MysqlConnection&) = delete;
  MysqlConnection& operator=(const MysqlConnection&) = delete;

  MYSQL* raw() const { return conn_; }
  // Set by connect from the server's version text. It selects which syntax is used for
  // per-statement time limits.
  bool mariadb = false;
  // Set by setup_session from sql_mode. LIKE clauses add ESCAPE '\' only under this mode, because
  // only there is '\' a complete one-character literal.
  bool no_backslash_escapes = false;
  bool broken() const { return broken_; }
  const std::vector<std::string>& secrets() const { return secrets_; }

  // Returns the mapped error rather than throwing it, so callers decide. Codes 2000–2999 mark the
  // connection broken, so reset_for_reuse refuses it and the pool drops it.
  ProviderError error(unsigned code, const char* message) {
    if (code >= 2000 && code < 3000) broken_ = true;  // client side: the link is gone
    return map_mysql_error(code, message, Phase::statement, host_, database_, secrets_);
  }

  // Text protocol, no parameters, results discarded.
  void exec(const std::string& sql) {
    // Every result must be freed, including extra ones from multi-result replies, before the
    // handle accepts another command.
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
      throw error(mysql_errno(conn_), mysql_error(conn_));
    }
    do {
      if (MYSQL_RES* r = mysql_store_result(conn_)) mysql_free_result(r);
    } while (mysql_next_result(conn_) == 0);
  }

  // One statement with bound parameters (binary protocol); every cell is read as text.
  Result query(const std::string& sql, const Params& params) {
    // Prepares the statement and binds every non-null parameter as a string, leaving the server to
    // convert it to the column's type.
    std::unique_ptr<MYSQL_STMT, StmtCloser> st(mysql_stmt_init(conn_));
    if (!st) throw error(mysql_errno(conn_), mysql_error(conn_));
    auto fail = [&] { return error(mysql_stmt_errno(st.get()), mysql_stmt_error(st.get())); };
    if (mysql_stmt_prepare(st.get(), sql.data(), sql.size()) != 0) throw fail();
    std::vector<MYSQL_BIND> in(params.size());
    std::vector<unsigned long> in_len(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      std::memset(&in[i], 0, sizeof(MYSQL_BIND));
      if (!params[i]) {
        in[i].buffer_type = MYSQL_TYPE_NULL;
      } else {
        // in and in_len are sized before the loop and never grow, so the length pointers stay
        // valid until execute.
        in[i].buffer_type = MYSQL_TYPE_STRING;
        in[i].buffer = const_cast<char*>(params[i]->data());
        in[i].buffer_length = params[i]->size();
        in_len[i] = params[i]->size();
        in[i].length = &in_len[i];
      }
    }
    // Binding is skipped when there are no parameters.
    if (!in.empty() && mysql_stmt_bind_param(st.get(), in.data()) != 0) throw fail();
    if (mysql_stmt_execute(st.get()) != 0) throw fail();
    Result result;
    std::unique_ptr<MYSQL_RES, ResCloser> meta(mysql_stmt_result_metadata(st.get()));
    // No metadata means the statement returns no rows, so only its affected count and generated id
    // are kept.
    if (!meta) {
      result.affected = mysql_stmt_affected_rows(st.get());
      result.insert_id = mysql_stmt_insert_id(st.get());
      return result;
    }
    // This makes store_result fill max_length per column, so buffers fit the longest value. A
    // longest value of 200 bytes gives a 201-byte buffer, and shorter columns get 65 bytes.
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
      // A return of 1 is an error and MYSQL_NO_DATA ends the rows. Data truncation is not treated
      // as an error here; the length check below handles it per column.
      int rc = mysql_stmt_fetch(st.get());
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) throw fail();
      std::vector<std::optional<std::string>> row(n);
      for (unsigned i = 0; i < n; ++i) {
        if (out_null[i]) continue;
        // out_len holds the full length even after truncation. A 5000-byte cell in a 201-byte
        // buffer grows the buffer to 5001 bytes and is fetched again from offset 0. The binds are
        // then redone because the buffer address changed, and the larger buffer serves later rows.
        if (out_len[i] > out[i].buffer_length) {  // longer than the buffer: read it whole
          buffers[i].resize(out_len[i] + 1);
          out[i].buffer = buffers[i].data();
          out[i].buffer_length = buffers[i].size();
          if (mysql_stmt_fetch_column(st.get(), &out[i], i, 0) != 0) throw fail();
          if (mysql_stmt_bind_result(st.get(), out.data()) != 0) throw fail();
        }
        // The copy uses the reported length, so embedded zero bytes are kept.
        row[i] = std::string(buffers[i].data(), out_len[i]);
      }
      result.rows.push_back(std::move(row));
    }
    return result;
  }

  // Used after an exception to decide whether the pool may keep the connection. A broken link or a
  // failed ROLLBACK means the connection is discarded.
  bool reset_for_reuse() {
    if (broken_) return false;
    try {
      exec("ROLLBACK");
      return true;
    } catch (const ProviderError&) {
      return false;
    }
  }

 private:
  MYSQL* conn_;
  std::string host_;
  std::string database_;
  std::vector<std::string> secrets_;
  bool broken_ = false;
};

template <>
void ConnDeleter<MysqlConnection>::operator()(MysqlConnection* conn) const {
  delete conn;
}

namespace {

// generated columns are left out of writes. An auto_increment key column is read back through
// insert_id after an insert.
struct MyColumn {
  ColumnInfo info;
  bool generated = false;
  bool auto_increment = false;
};

struct MyTable {
  std::string name;
  std::vector<MyColumn> columns;

  std::string quoted() const { return quote_mysql_identifier(name); }
  // Names must match exactly. An unknown column fails as not_found before any SQL is built, so
  // request names reach SQL only when they are real columns.
  const MyColumn& require(std::string_view column) const {
    for (const auto& c : columns) {
      if (c.info.name == column) return c;
    }
    throw ProviderError(ErrorKind::not_found,
                        "Column not found: " + std::string(column) + " (table " + name + ")");
  }
};

}  // namespace

struct MysqlProvider::Impl {
  MysqlConfig config;
  MysqlPool& pool;
  std::string key;
  NetworkPolicy policy;
  TimeBudget budget;

  // Only a non-empty password is listed; error mapping uses this list to scrub messages.
  std::vector<std::string> secrets() const {
    std::vector<std::string> out;
    if (!config.password.empty()) out.push_back(config.password);
    return out;
  }

  std::unique_ptr<MysqlConnection> connect(bool with_database = true) const {
    static std::once_flag once;
    // The library is set up once for the process before any handle is made, because several
    // threads may connect at the same time.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
    // The target is checked against the network policy, and the checked address is used rather
    // than resolving the name again.
    ResolvedTarget target = check_target(config.host, config.port, policy);
    MYSQL* raw = mysql_init(nullptr);
    if (raw == nullptr) throw ProviderError(ErrorKind::unavailable, "Out of memory.");
    auto conn = std::make_unique<MysqlConnection>(raw, config.host, config.database, secrets());
    // Whole seconds, rounded up, with a minimum of 1: a 2500 ms budget gives 3 s and 0 ms gives 1
    // s. The read timeout adds 5 s to the statement budget, so 30000 ms gives 35 s and the
    // server-side limit from setup_session ends a statement first.
    unsigned connect_s =
        static_cast<unsigned>(std::max<long long>(1, (budget.connect.count() + 999) / 1000));
    unsigned read_s = static_cast<unsigned>((budget.statement.count() + 999) / 1000 + 5);
    unsigned zero = 0;
    unsigned tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(raw, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
    mysql_optionsv(raw, MYSQL_OPT_READ_TIMEOUT, &read_s);
    mysql_optionsv(raw, MYSQL_OPT_WRITE_TIMEOUT, &read_s);
    mysql_optionsv(raw, MYSQL_OPT_LOCAL_INFILE, &zero);  // a rogue server could read our files
    mysql_optionsv(raw, MYSQL_OPT_PROTOCOL, &tcp);
    mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(raw, MARIADB_OPT_RESTRICTED_AUTH, kAllowedAuth);
    std::string connect_to = target.addresses.front();
    if (config.tls != TlsMode::disabled) {
      // Every mode except preferred requires TLS. verify_ca and verify_identity also check the
      // server certificate.
      my_bool enforce = config.tls != TlsMode::preferred;
      my_bool verify = config.tls == TlsMode::verify_ca || config.tls == TlsMode::verify_identity;
      // All nulls switch TLS on without a client certificate.
      mysql_ssl_set(raw, nullptr, nullptr, nullptr, nullptr, nullptr);
      mysql_optionsv(raw, MYSQL_OPT_SSL_ENFORCE, &enforce);
      mysql_optionsv(raw, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
      if (verify) {
        // Uses OpenSSL's default CA file path.
        mysql_optionsv(raw, MYSQL_OPT_SSL_CA, X509_get_default_cert_file());
        connect_to = config.host;  // the certificate names the host, not the address
      }
    }
    // list_databases passes false, and an empty configured database also connects without a
    // default database.
    const char* db = with_database && !config.database.empty() ? config.database.c_str() : nullptr;
    // An empty password, never a null one: null would make the library read MYSQL_PWD.
    if (mysql_real_connect(raw, connect_to.c_str(), config.user.c_str(), config.password.c_str(),
                           db, config.port, nullptr,
                           CLIENT_FOUND_ROWS | CLIENT_MULTI_RESULTS) == nullptr) {
      throw map_mysql_error(mysql_errno(raw), mysql_error(raw), Phase::connect, config.host,
                            config.database, secrets());
    }
    // The library's TLS enforcement only acts together with certificate checks, so the
    // negotiated cipher is checked here: "required" must never quietly run in the clear.
    if (config.tls != TlsMode::disabled && config.tls != TlsMode::preferred &&
        mysql_get_ssl_cipher(raw) == nullptr) {
      throw ProviderError(ErrorKind::tls,
                          "TLS was required but " + config.host + " does not offer it.");
    }
    conn->mariadb =
        std::string_view(mysql_get_server_info(raw)).find("MariaDB") != std::string_view::npos;
    // Applied to every new connection; run_sql applies it again after resetting the session.
    setup_session(*conn);
    return conn;
  }

  void setup_session(MysqlConnection& c) const {
    // MariaDB takes the limit in seconds, so 30000 ms becomes 30, while MySQL takes milliseconds.
    // UTC makes timestamps read the same whatever the server's zone.
    const auto seconds = budget.statement.count() / 1000.0;
    c.exec(c.mariadb ? "SET SESSION max_statement_time = " + double_text(seconds) +
                           ", time_zone = '+00:00'"
                     : "SET SESSION max_execution_time = " +
                           std::to_string(budget.statement.count()) + ", time_zone = '+00:00'");
    // sql_mode decides whether LIKE clauses need an explicit backslash escape.
    auto mode = c.query("SELECT @@SESSION.sql_mode", {});
    c.no_backslash_escapes = !mode.rows.empty() && mode.rows[0][0] &&
                             mode.rows[0][0]->find("NO_BACKSLASH_ESCAPES") != std::string::npos;
  }

  template <typename Body>
  auto with_connection(Body&& body) {
    // A pooled connection is first checked with a ping, and a new one comes from connect.
    auto lease = pool.borrow(
        key, [this] { return connect(); },
        [](MysqlConnection& c) { return mysql_ping(c.raw()) == 0; });
    try {
      return body(*lease);
    } catch (...) {
      // Before the exception propagates, an open transaction is rolled back; a connection that
      // cannot be rolled back is dropped from the pool.
      if (!lease->reset_for_reuse()) lease.discard();
      throw;
    }
  }

  template <typename Body>
  auto in_transaction(Body&& body) {
    // If the body throws, COMMIT never runs, and the handler in with_connection rolls the
    // transaction back.
    return with_connection([&](MysqlConnection& c) {
      c.exec("START TRANSACTION");
      auto result = body(c);
      c.exec("COMMIT");
      return result;
    });
  }

  // The optimiser's row estimate for the table under `where`.
  static std::int64_t planner_rows(MysqlConnection& c, const MyTable& table,
                                   const std::string& where, const Params& params) {
    // Callers pass where with its own leading WHERE, or empty. The estimate is the rows column of
    // the first plan row, or 0 if that is missing or NULL.
    auto plan = c.query("EXPLAIN SELECT 1 FROM " + table.quoted() + where, params);
    for (std::size_t i = 0; i < plan.fields.size(); ++i) {
      if (plan.fields[i].name == "rows" && !plan.rows.empty() && plan.rows[0][i]) {
        return std::stoll(*plan.rows[0][i]);
      }
    }
    return 0;
  }

  // Returns the table's columns in ordinal order and fails as not_found when the current database
  // has no such table.
  MyTable load_table(MysqlConnection& c, std::string_view name) {
    if (name.empty()) throw ProviderError(ErrorKind::invalid_request, "A table name is required.");
    if (config.database.empty()) {
      throw ProviderError(ErrorKind::invalid_request, "No database is set for this connection.");
    }
    // One constant-filtered read of COLUMNS: joined with TABLES, MariaDB scans every column of
    // every database (hundreds of milliseconds) instead of opening just this table.
    auto r = c.query(
        "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE, IS_NULLABLE, COLUMN_DEFAULT, "
        "COLUMN_KEY, EXTRA FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
        {std::string(name)});
    if (r.rows.empty()) {
      throw ProviderError(ErrorKind::not_found, "Table not found: " + std::string(name));
    }
    MyTable table;
    // The name is taken from the server's row rather than from the request.
    table.name = r.rows[0][0].value_or("");
    for (const auto& row : r.rows) {
      MyColumn col;
      col.info.name = row[1].value_or("");
      col.info.data_type = row[2].value_or("");
      col.info.udt_name = row[3].value_or("");
      col.info.nullable = row[4].value_or("") == "YES";
      // A NULL default stays nullopt.
      col.info.default_value = row[5];
      // MariaDB writes "no default" as the bare keyword (a text default comes quoted).
      if (c.mariadb && col.info.default_value == "NULL") col.info.default_value.reset();
      col.info.primary_key = row[6].value_or("") == "PRI";
      col.info.extra = row[7].value_or("");
      // A lowercased copy is searched for keywords. For example, extra "VIRTUAL GENERATED" sets
      // generated, and "auto_increment" sets only auto_increment.
      std::string extra = col.info.extra;
      std::transform(extra.begin(), extra.end(), extra.begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      col.generated = extra.find("generated") != std::string::npos ||
                      extra.find("virtual") != std::string::npos ||
                      extra.find("persistent") != std::string::npos ||
                      extra.find("stored") != std::string::npos;
      col.auto_increment = extra.find("auto_increment") != std::string::npos;
      table.columns.push_back(std::move(col));
    }
    return table;
  }

  // Each row becomes an object keyed by column name. When two columns share a name, the later one
  // overwrites the earlier.
  static boost::json::array rows_of(const Result& r) {
    boost::json::array rows;
    for (const auto& cells : r.rows) {
      boost::json::object o;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        o[r.fields[i].name] =
            cells[i] ? convert(r.fields[i], *cells[i]) : boost::json::value(nullptr);
      }
      rows.emplace_back(std::move(o));
    }
    return rows;
  }

  // Joins conditions with AND. A null value uses IS NULL, because = NULL never matches. Binds are
  // appended in placeholder order, and an empty match is refused so that no write can reach every
  // row.
  static std::string match_clause(const MyTable& table, const boost::json::object& match,
                                  Params& params) {
    if (match.empty())
      throw ProviderError(ErrorKind::invalid_request, "Name the row to change: no key was given.");
    std::string where;
    for (const auto& [name, value] : match) {
      const MyColumn& col = table.require(name);
      if (!where.empty()) where += " AND ";
      if (value.is_null()) {
        where += quote_mysql_identifier(col.info.name) + " IS NULL";
      } else {
        params.push_back(bind_for(value));
        where += quote_mysql_identifier(col.info.name) + " = ?";
      }
    }
    return where;
  }

  // For example, n = 2 with match {id} throws "id is not unique here: 2 rows match; nothing was
  // changed.". Inside in_transaction that throw rolls the work back.
  static void require_one(std::uint64_t n, const boost::json::object& match,
                          std::string_view verb) {
    if (n == 1) return;
    if (n == 0) throw ProviderError(ErrorKind::not_found, "Row not found");
    std::string names;
    for (const auto& [name, value] : match)
      names += (names.empty() ? "" : ", ") + std::string(name);
    throw ProviderError(ErrorKind::conflict, names + " is not unique here: " + std::to_string(n) +
                                                 " rows match; nothing was " + std::string(verb) +
                                                 ".");
  }

  std::uint64_t count_matches(MysqlConnection& c, const MyTable& table, const std::string& where,
                              const Params& params) {
    // The inner LIMIT 2 stops counting at 2, which is enough to tell none, one and many apart.
    auto n = c.query(
        "SELECT COUNT(*) FROM (SELECT 1 FROM " + table.quoted() + " WHERE " + where + " LIMIT 2) s",
        params);
    return std::stoull(n.rows.at(0).at(0).value_or("0"));
  }
};

MysqlProvider::MysqlProvider(MysqlConfig config, MysqlPool& pool, std::string pool_key,
                             NetworkPolicy policy, TimeBudget budget)
    : impl_(std::make_unique<Impl>(
          Impl{std::move(config), pool, std::move(pool_key), std::move(policy), budget})) {
  // The settings fingerprint is added to the pool key, so providers with the same key but
  // different settings never share connections.
  impl_->key += "|" + fingerprint(ConnectionSettings(impl_->config));
}

MysqlProvider::~MysqlProvider() = default;

// Opens its own connection outside the pool and closes it at scope end. Errors are returned in the
// check rather than thrown.
ConnectionCheck MysqlProvider::test_connection() {
  ConnectionCheck check;
  try {
    auto conn = impl_->connect();
    auto r = conn->query("SELECT VERSION()", {});
    check.valid = true;
    check.server_version = r.rows.at(0).at(0).value_or("");
  } catch (const ProviderError& e) {
    check.error = e.what();
    check.error_kind = e.kind();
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
    // System schemas are left out of the list.
    if (name == "information_schema" || name == "mysql" || name == "performance_schema" ||
        name == "sys") {
      continue;
    }
    out.push_back(name);
  }
  return out;
}

std::vector<TableInfo> MysqlProvider::list_tables() {
  return impl_->with_connection([&](MysqlConnection& c) {
    auto r = c.query(
        "SELECT TABLE_NAME, TABLE_TYPE, TABLE_ROWS FROM information_schema.TABLES "
        "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME",
        {});
    std::vector<TableInfo> out;
    for (const auto& row : r.rows) {
      // Every type other than VIEW is reported as BASE TABLE. TABLE_ROWS may be NULL, which leaves
      // row_count empty.
      TableInfo t{row[0].value_or(""), row[1].value_or("") == "VIEW" ? "VIEW" : "BASE TABLE",
                  std::nullopt};
      if (row[2]) t.row_count = std::stoll(*row[2]);
      out.push_back(std::move(t));
    }
    return out;
  });
}

std::vector<ColumnInfo> MysqlProvider::columns(std::string_view table) {
  return impl_->with_connection([&](MysqlConnection& c) {
    std::vector<ColumnInfo> out;
    for (auto& col : impl_->load_table(c, table).columns) out.push_back(std::move(col.info));
    return out;
  });
}

RowsPage MysqlProvider::rows(const RowsRequest& request) {
  // Paging is validated before a connection is borrowed.
  const Paging paging = check_paging(request);
  return impl_->with_connection([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, request.table);
    Params params;
    std::string where;
    // Each chosen column is lowercased and matched with LIKE against the lowercased pattern, and
    // the conditions are OR'ed together. Each condition has its own bind of the same pattern. With
    // no search_columns, every column is searched.
    if (!request.search.empty()) {
      std::vector<const MyColumn*> targets;
      if (!request.search_columns.empty()) {
        for (const auto& name : request.search_columns) targets.push_back(&table.require(name));
      } else {
        for (const auto& col : table.columns) targets.push_back(&col);
      }
      const std::string pattern = contains_pattern(request.search);
      const char* escape = c.no_backslash_escapes ? " ESCAPE '\\'" : "";
      for (const auto* col : targets) {
        where += where.empty() ? " WHERE " : " OR ";
        where += "LOWER(CAST(" + quote_mysql_identifier(col->info.name) +
                 " AS CHAR)) LIKE LOWER(?)" + escape;
        params.push_back(pattern);
      }
    }
    // The sort order is the requested column, then the primary key columns as tie-breakers, so
    // rows do not shift between pages.
    std::vector<std::string> order;
    if (!request.order_by.empty()) {
      const std::string q = quote_mysql_identifier(table.require(request.order_by).info.name);
      // IS NULL is false (0) for values and true (1) for NULLs, so NULLs sort after the values in
      // either direction.
      order.push_back(q + " IS NULL");  // NULLs last either way
      order.push_back(q + (paging.descending ? " DESC" : " ASC"));
    }
    bool has_key = false;
    for (const auto& col : table.columns) {
      if (col.info.primary_key) {
        order.push_back(quote_mysql_identifier(col.info.name));
        has_key = true;
      }
    }
    if (!has_key) {  // no key: every column, so equal rows are the only ties
      std::size_t used = 0;
      for (const auto& col : table.columns) {
        // Only the first 16 columns are used as tie-breakers.
        if (used++ == 16) break;
        order.push_back(quote_mysql_identifier(col.info.name));
      }
    }
    std::string sql = "SELECT * FROM " + table.quoted() + where;
    if (!order.empty()) {
      sql += " ORDER BY ";
      for (std::size_t i = 0; i < order.size(); ++i) sql += (i ? ", " : "") + order[i];
    }
    sql += " LIMIT " + std::to_string(paging.limit) + " OFFSET " + std::to_string(paging.offset);
    auto r = c.query(sql, params);
    RowsPage page;
    page.rows = Impl::rows_of(r);
    for (const auto& col : table.columns) page.columns.push_back(col.info.name);
    const auto got = static_cast<std::int64_t>(page.rows.size());
    // A partly filled page gives the total directly: offset 50, limit 25, 10 rows gives 60. An
    // empty page at a non-zero offset could lie past the end, so it is counted. Without
    // with_count, offset + got is returned as it stands.
    if (!request.with_count || (got < paging.limit && (got > 0 || paging.offset == 0))) {
      page.count = paging.offset + got;
      return page;
    }
    // A huge unfiltered table answers the optimiser's estimate without counting.
    if (where.empty()) {
      const std::int64_t estimate = impl_->planner_rows(c, table, where, params);
      // The estimate is never allowed below the rows already seen.
      if (estimate > impl_->budget.exact_count_max_rows) {
        page.count = std::max(estimate, paging.offset + got);
        page.count_is_estimate = true;
        return page;
      }
    }
    // The count has its own time budget: seconds in MariaDB's SET STATEMENT, milliseconds in
    // MySQL's hint.
    const std::string count_sql =
        c.mariadb ? "SET STATEMENT max_statement_time = " +
                        double_text(impl_->budget.count.count() / 1000.0) +
                        " FOR SELECT COUNT(*) FROM " + table.quoted() + where
                  : "SELECT /*+ MAX_EXECUTION_TIME(" + std::to_string(impl_->budget.count.count()) +
                        ") */ COUNT(*) FROM " + table.quoted() + where;
    try {
      auto n = c.query(count_sql, params);
      page.count = std::stoll(n.rows.at(0).at(0).value_or("0"));
    } catch (const ProviderError& e) {
      // Only a timeout on a healthy connection falls back to the planner's estimate; any other
      // error propagates.
      if (e.kind() != ErrorKind::timeout || c.broken()) throw;
      page.count = std::max(impl_->planner_rows(c, table, where, params), paging.offset + got);
      page.count_is_estimate = true;
    }
    return page;
  });
}

boost::json::object MysqlProvider::insert_row(std::string_view table_name,
                                              const boost::json::object& values) {
  return impl_->in_transaction([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    std::string names, marks;
    // Only the given columns are inserted. A null for a generated column is left out; an empty
    // object gives () VALUES (), which inserts defaults.
    for (const auto& [name, value] : values) {
      const MyColumn& col = table.require(name);
      if (col.generated && value.is_null()) continue;
      params.push_back(bind_for(value));
      names += (names.empty() ? "" : ", ") + quote_mysql_identifier(col.info.name);
      marks += marks.empty() ? "?" : ", ?";
    }
    auto r = c.query("INSERT INTO " + table.quoted() + " (" + names + ") VALUES (" + marks + ")",
                     params);
    // Read the stored row back by its key when the key is known.
    boost::json::object key;
    bool complete = false;
    // Every primary key column needs a value. A missing auto_increment key is taken from
    // insert_id, and any other missing key part, or no key at all, returns the input values
    // unchanged.
    for (const auto& col : table.columns) {
      if (!col.info.primary_key) continue;
      complete = true;
      if (col.auto_increment && r.insert_id != 0 &&
          (!values.contains(col.info.name) || values.at(col.info.name).is_null())) {
        key[col.info.name] = std::to_string(r.insert_id);
      } else if (auto* v = values.if_contains(col.info.name); v && !v->is_null()) {
        key[col.info.name] = *v;
      } else {
        complete = false;
        break;
      }
    }
    if (!complete) return values;
    Params key_params;
    const std::string where = Impl::match_clause(table, key, key_params);
    auto row =
        c.query("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT 1", key_params);
    auto rows = Impl::rows_of(row);
    // If the row cannot be read back, the input values are returned.
    return rows.empty() ? values : rows[0].as_object();
  });
}

boost::json::object MysqlProvider::update_row(std::string_view table_name,
                                              const boost::json::object& match,
                                              const boost::json::object& values) {
  return impl_->in_transaction([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    std::string set;
    // For example, match {id: 5} with values {id: 6} becomes {id: 6}. Only names already in match
    // are replaced, so the changed row can still be found.
    boost::json::object after = match;  // how to find the row once changed
    for (const auto& [name, value] : values) {
      const MyColumn& col = table.require(name);
      // Generated columns are skipped without error.
      if (col.generated) continue;
      params.push_back(bind_for(value));
      set += (set.empty() ? "" : ", ") + quote_mysql_identifier(col.info.name) + " = ?";
      if (after.contains(name)) after[name] = value;
    }
    if (set.empty())
      throw ProviderError(ErrorKind::invalid_request,
                          "Nothing to update: no writable column was given.");
    Params key_params;
    const std::string where = Impl::match_clause(table, match, key_params);
    // An ambiguous or missing match is refused before any row is written. SET binds come first,
    // then WHERE binds, matching the placeholder order.
    Impl::require_one(impl_->count_matches(c, table, where, key_params), match, "changed");
    params.insert(params.end(), key_params.begin(), key_params.end());
    auto r = c.query("UPDATE " + table.quoted() + " SET " + set + " WHERE " + where, params);
    // Thanks to CLIENT_FOUND_ROWS this counts matched rows, so an unchanged row still gives 1.
    Impl::require_one(r.affected, match, "changed");  // throwing rolls back
    Params after_params;
    const std::string after_where = Impl::match_clause(table, after, after_params);
    auto row = c.query("SELECT * FROM " + table.quoted() + " WHERE " + after_where + " LIMIT 1",
                       after_params);
    auto rows = Impl::rows_of(row);
    return rows.empty() ? boost::json::object{} : rows[0].as_object();
  });
}

boost::json::object MysqlProvider::delete_row(std::string_view table_name,
                                              const boost::json::object& match) {
  return impl_->in_transaction([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    const std::string where = Impl::match_clause(table, match, params);
    // The rows are read before deleting, both to check uniqueness and to return the deleted row.
    auto found =
        c.query("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT 2", params);
    Impl::require_one(found.rows.size(), match, "deleted");
    auto r = c.query("DELETE FROM " + table.quoted() + " WHERE " + where, params);
    Impl::require_one(r.affected, match, "deleted");
    return Impl::rows_of(found)[0].as_object();
  });
}

boost::json::array MysqlProvider::find_rows(std::string_view table_name,
                                            const boost::json::object& match, std::int64_t limit) {
  return impl_->with_connection([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    const std::string where = Impl::match_clause(table, match, params);
    // The limit is clamped to 1..kMaxPageRows, so 0 reads one row. No transaction is used.
    auto r = c.query("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT " +
                         std::to_string(std::clamp<std::int64_t>(limit, 1, kMaxPageRows)),
                     params);
    return Impl::rows_of(r);
  });
}

// Runs a script of one or more statements. Result sets are streamed, capped at kMaxSqlRows kept
// rows, and the loop stops at the first failure. The session is reset afterwards so nothing
// carries over to the next borrower.
boost::json::object MysqlProvider::run_sql(std::string_view text) {
  const auto started = Clock::now();
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  };
  return impl_->with_connection([&](MysqlConnection& c) -> boost::json::object {
    MYSQL* m = c.raw();
    boost::json::array results;
    boost::json::object failure;
    // Multi-statement mode is on only for this call and is switched off before the reset.
    mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_ON);
    // Fills failure for the statement that failed. A client-side error marks the connection broken
    // and is thrown so the pool drops it; otherwise the loop stops there.
    auto statement_failed = [&] {
      const unsigned code = mysql_errno(m);
      auto mapped = c.error(code, mysql_error(m));
      failure = {
          {"success", false},
          {"error", mapped.kind() == ErrorKind::timeout ? std::string(mapped.what())
                                                        : scrub(mysql_error(m), c.secrets())},
          {"errno", code},
          {"sqlstate", mysql_sqlstate(m)}};
      if (c.broken()) throw mapped;
    };
    if (mysql_real_query(m, text.data(), text.size()) != 0) {
      statement_failed();
    } else {
      for (;;) {
        boost::json::object current;
        // A streamed result must be read to its end before the next result can be taken.
        if (MYSQL_RES* res = mysql_use_result(m)) {
          std::unique_ptr<MYSQL_RES, ResCloser> owned(res);
          const unsigned n = mysql_num_fields(res);
          MYSQL_FIELD* raw_fields = mysql_fetch_fields(res);
          std::vector<Field> fields;
          boost::json::array field_list;
          for (unsigned i = 0; i < n; ++i) {
            fields.push_back(field_of(raw_fields[i]));
            field_list.emplace_back(boost::json::object{{"name", fields.back().name},
                                                        {"type", type_name(fields.back())}});
          }
          boost::json::array rows;
          std::int64_t count = 0;
          while (MYSQL_ROW row = mysql_fetch_row(res)) {
            ++count;
            // Fetching continues past the cap so row_count stays exact and the stream is drained.
            if (rows.size() >= kMaxSqlRows) continue;  // counted, not kept
            unsigned long* lengths = mysql_fetch_lengths(res);
            boost::json::object o;
            for (unsigned i = 0; i < n; ++i) {
              o[fields[i].name] = row[i] ? convert(fields[i], std::string_view(row[i], lengths[i]))
                                         : boost::json::value(nullptr);
            }
            rows.emplace_back(std::move(o));
          }
          // A null row means either the end or an error; only the error number tells which.
          if (mysql_errno(m) != 0) {
            statement_failed();
            break;
          }
          current = {{"command", "SELECT"},
                     {"row_count", count},
                     {"fields", std::move(field_list)},
                     {"truncated", count > static_cast<std::int64_t>(rows.size())},
                     {"rows", std::move(rows)}};
        } else if (mysql_field_count(m) == 0) {
          // For statements without rows, row_count repeats the affected count.
          current = {{"command", "EXECUTE"},
                     {"row_count", static_cast<std::int64_t>(mysql_affected_rows(m))},
                     {"affected_rows", static_cast<std::int64_t>(mysql_affected_rows(m))},
                     {"insert_id", static_cast<std::int64_t>(mysql_insert_id(m))},
                     {"fields", boost::json::array{}},
                     {"rows", boost::json::array{}},
                     {"truncated", false}};
        } else {
          statement_failed();
          break;
        }
        results.emplace_back(std::move(current));
        // -1 means no statements are left, 0 means another result is ready, and a positive value
        // means the next statement failed.
        int next = mysql_next_result(m);
        if (next < 0) break;
        if (next > 0) {
          statement_failed();
          break;
        }
      }
    }
    mysql_set_server_option(m, MYSQL_OPTION_MULTI_STATEMENTS_OFF);
    // Leave no transaction, variable or temporary table behind for the next user.
    if (mysql_reset_connection(m) != 0) {
      // Called so that a client-side error marks the connection broken before the throw.
      c.error(mysql_errno(m), mysql_error(m));
      throw ProviderError(ErrorKind::unavailable, "The connection to the database was lost.");
    }
    // The reset restores server defaults, so the time limits, time zone and escape mode are set up
    // again.
    impl_->setup_session(c);
    if (!failure.empty()) {
      failure["execution_time_ms"] = elapsed_ms();
      if (!results.empty()) failure["completed_statements"] = results.size();
      return failure;
    }
    // The last statement's result is the top-level answer, and the full list is added only when
    // there were several. A script that yields no result gets an empty command with no rows.
    boost::json::object answer;
    if (!results.empty()) {
      answer = results.back().as_object();
    } else {
      answer = {{"command", ""},
                {"row_count", 0},
                {"rows", boost::json::array{}},
                {"fields", boost::json::array{}},
                {"truncated", false}};
    }
    answer["success"] = true;
    answer["execution_time_ms"] = elapsed_ms();
    if (results.size() > 1) answer["results"] = std::move(results);
    return answer;
  });
}

Stats MysqlProvider::stats() {
  return impl_->with_connection([&](MysqlConnection& c) {
    // An aggregate always gives one row. COALESCE turns an empty sum into 0, so stoll always
    // receives digits.
    auto r = c.query(
        "SELECT COALESCE(SUM(TABLE_TYPE <> 'VIEW'), 0), COALESCE(SUM(TABLE_TYPE = 'VIEW'), 0), "
        "COALESCE(SUM(DATA_LENGTH + INDEX_LENGTH), 0), DATABASE(), VERSION() "
        "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()",
        {});
    const auto& row = r.rows.at(0);
    Stats s;
    s.table_count = std::stoll(row[0].value_or("0"));
    s.view_count = std::stoll(row[1].value_or("0"));
    s.size_bytes = std::stoll(row[2].value_or("0"));
    s.database = row[3].value_or("");
    s.server_version = row[4].value_or("");
    return s;
  });
}

// Rows arrive ordered by table, constraint and ordinal position, so consecutive rows with the same
// constraint name and table merge into one key. For example, two rows (a→x) and (b→y) become
// columns [a, b] referencing [x, y].
std::vector<ForeignKey> MysqlProvider::foreign_keys() {
  return impl_->with_connection([&](MysqlConnection& c) {
    auto r = c.query(R"SQL(
SELECT CONSTRAINT_NAME, TABLE_NAME, COLUMN_NAME, REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME
FROM information_schema.KEY_COLUMN_USAGE
WHERE TABLE_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME IS NOT NULL
ORDER BY TABLE_NAME, CONSTRAINT_NAME, ORDINAL_POSITION)SQL",
                     {});
    std::vector<ForeignKey> out;
    for (const auto& row : r.rows) {
      const std::string name = row[0].value_or(""), table = row[1].value_or("");
      if (out.empty() || out.back().name != name || out.back().table != table) {
        out.push_back(ForeignKey{table, {}, row[3].value_or(""), {}, name});
      }
      out.back().columns.push_back(row[2].value_or(""));
      out.back().referenced_columns.push_back(row[4].value_or(""));
    }
    return out;
  });
}

}  // namespace varnel::providers
