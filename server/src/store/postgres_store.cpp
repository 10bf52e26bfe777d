/*
 * Implements the PostgreSQL store on libpq. PostgresStore opens connections, each set to UTC with
 * a statement timeout, into a ConnectionPool. session() checks one out, pinging it first when it
 * sat idle past validate_after. It wraps the connection in a PostgresSession, which returns it to
 * the pool on destruction, or drops it when broken. Each Connection prepares parameterised
 * statements once and caches their server-side names by SQL text plus parameter kinds; errors
 * become StoreError, or ConnectionLost, which the session turns into one retry or
 * StoreUnavailable.
 */
#include "store/postgres_store.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "store/statement_cache.hpp"
#include "store/values.hpp"

namespace varnel::store {
namespace {

// PostgreSQL built-in type OIDs: cell() decodes result columns by them and encode() types
// parameters with them.
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kTimestampTz = 1184;
// Capacity of each connection's prepared-statement cache.
constexpr std::size_t kCacheCapacity = 256;

// The server went away in the middle of a call.
struct ConnectionLost {
  std::string message;
};

// Trailing newlines and spaces are trimmed so the libpq text can be embedded in longer messages.
std::string error_text(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Checks a result; throws StoreError for a statement error and ConnectionLost when the
// connection broke. Takes ownership of `res`.
PGresult* check(PGconn* conn, PGresult* res) {
  // A null result counts as a fatal error. Empty queries pass, which the idle-connection ping
  // relies on.
  const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
    return res;
  }
  // A broken connection is reported separately from statement errors so the session can decide
  // whether to retry. The result's own message is preferred, falling back to the connection's
  // message when it is empty.
  if (PQstatus(conn) == CONNECTION_BAD) {
    std::string message = res ? PQresultErrorMessage(res) : error_text(conn);
    if (res) PQclear(res);
    throw ConnectionLost{message.empty() ? error_text(conn) : message};
  }
  // Defaults for a result without diagnostic fields; XX000 is PostgreSQL's internal_error
  // SQLSTATE.
  std::string code = "XX000";
  std::string message = "statement failed";
  std::string details;
  if (res) {
    if (const char* c = PQresultErrorField(res, PG_DIAG_SQLSTATE)) code = c;
    if (const char* m = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) message = m;
    if (const char* d = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL)) details = d;
    PQclear(res);
  } else {
    message = error_text(conn);
  }
  throw StoreError(std::move(code), message, std::move(details));
}

// Text-format cells are decoded by column type: booleans from the 't'/'f' spelling, integer types
// and oid to int64, floats to double. A timestamptz becomes the canonical timestamp text when
// normalize_timestamp accepts it. Every other type (numeric, uuid, jsonb, text) stays a string.
Value cell(const PGresult* res, int row, int col) {
  if (PQgetisnull(res, row, col)) return std::monostate{};
  const char* text = PQgetvalue(res, row, col);
  const int size = PQgetlength(res, row, col);
  switch (PQftype(res, col)) {
    case kBool:
      return text[0] == 't';
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
      std::int64_t v = 0;
      std::from_chars(text, text + size, v);
      return v;
    }
    case kFloat4:
    case kFloat8:
      return std::strtod(text, nullptr);
    case kTimestampTz: {
      if (auto canonical =
              normalize_timestamp(std::string_view(text, static_cast<std::size_t>(size)))) {
        return std::move(*canonical);
      }
      return std::string(text, static_cast<std::size_t>(size));
    }
    default:
      return std::string(text, static_cast<std::size_t>(size));
  }
}

// Copies column names and all cells, then reads the affected-row count from the command tag. That
// count keeps its default for commands whose tag carries no count, such as BEGIN.
Result convert(PGresult* res) {
  Result result;
  const int fields = PQnfields(res);
  const int tuples = PQntuples(res);
  result.columns.reserve(static_cast<std::size_t>(fields));
  for (int c = 0; c < fields; ++c) result.columns.emplace_back(PQfname(res, c));
  result.rows.reserve(static_cast<std::size_t>(tuples));
  for (int r = 0; r < tuples; ++r) {
    Row row;
    row.reserve(static_cast<std::size_t>(fields));
    for (int c = 0; c < fields; ++c) row.push_back(cell(res, r, c));
    result.rows.push_back(std::move(row));
  }
  const char* affected = PQcmdTuples(res);
  if (affected && *affected) result.affected = std::strtoll(affected, nullptr, 10);
  PQclear(res);
  return result;
}

// texts owns the strings that values points into, so a Params must outlive the libpq call that
// uses it. signature holds one letter per parameter.
struct Params {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<Oid> types;
  std::string signature;
};

// Strings go as text of unknown type so the server infers the column's type; numbers and
// booleans carry their own type.
Params encode(const std::vector<Value>& params) {
  // NULL leaves a null pointer and type 0, and strings also use type 0 so the server infers their
  // type. The signature letters separate prepared statements for the same SQL with different
  // parameter kinds, since types are fixed at prepare time; (42, "x", null) gives `iuu`.
  Params p;
  p.texts.resize(params.size());
  p.values.resize(params.size(), nullptr);
  p.types.resize(params.size(), 0);
  p.signature.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Value& v = params[i];
    if (std::holds_alternative<std::monostate>(v)) {
      p.signature.push_back('u');
      continue;
    }
    if (const bool* b = std::get_if<bool>(&v)) {
      p.texts[i] = *b ? "true" : "false";
      p.types[i] = kBool;
      p.signature.push_back('b');
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      p.texts[i] = std::to_string(*n);
      p.types[i] = kInt8;
      p.signature.push_back('i');
    } else if (const double* d = std::get_if<double>(&v)) {
      char buf[64];
      // Shortest round-trip text for the double, with to_string as the fallback when to_chars
      // reports an error.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
      p.texts[i] = ec == std::errc() ? std::string(buf, end) : std::to_string(*d);
      p.types[i] = kFloat8;
      p.signature.push_back('d');
    } else {
      p.texts[i] = std::get<std::string>(v);
      p.signature.push_back('u');
    }
    p.values[i] = p.texts[i].c_str();
  }
  return p;
}

}  // namespace

// One libpq connection with its prepared statements. next_name numbers statements v0, v1, … within
// this connection, and last_used decides in session() whether to ping it.
struct PostgresStore::Connection {
  PGconn* conn = nullptr;
  std::uint64_t next_name = 0;
  std::chrono::steady_clock::time_point last_used = std::chrono::steady_clock::now();
  // An evicted statement is deallocated on the server only while the connection is healthy.
  StatementCache<std::string> cache{kCacheCapacity, [this](std::string& name) {
                                      if (PQstatus(conn) != CONNECTION_OK) return;
                                      const std::string sql = "DEALLOCATE " + name;
                                      PQclear(PQexec(conn, sql.c_str()));
                                    }};

  ~Connection() {
    // Cached statements are dropped while conn is still open, before PQfinish closes it.
    cache.drop_all();
    if (conn) PQfinish(conn);
  }

  Result execute(std::string_view sql, const std::vector<Value>& params) {
    // Without parameters, PQexec runs the text directly with no prepare step.
    if (params.empty()) {
      // Also runs scripts of several statements (migrations).
      const std::string text(sql);
      return convert(check(conn, PQexec(conn, text.c_str())));
    }
    const Params p = encode(params);
    // The key is the SQL, a NUL separator, then the signature, so `SELECT $1` with an int and with
    // a string map to different statements.
    std::string key(sql);
    key.push_back('\0');
    key += p.signature;
    // At most two passes: a stale prepared statement is erased and prepared again once.
    for (int attempt = 0;; ++attempt) {
      const std::string* name = cache.find(key);
      if (!name) {
        std::string fresh = "v" + std::to_string(next_name++);
        const std::string text(sql);
        PQclear(check(conn, PQprepare(conn, fresh.c_str(), text.c_str(),
                                      static_cast<int>(p.types.size()), p.types.data())));
        name = &cache.insert(key, std::move(fresh));
      }
      try {
        return convert(
            check(conn, PQexecPrepared(conn, name->c_str(), static_cast<int>(p.values.size()),
                                       p.values.data(), nullptr, nullptr, 0)));
      } catch (const StoreError& e) {
        // A statement prepared before a schema change, or dropped by DISCARD: prepare again.
        const bool stale = e.code == "26000" || e.code == "0A000";
        // Retries only when the connection is idle afterwards; inside a transaction the failure
        // has aborted it, so a second attempt would fail too.
        if (!stale || attempt > 0 || PQtransactionStatus(conn) != PQTRANS_IDLE) throw;
        cache.erase(key);
      }
    }
  }
};

class PostgresSession final : public Session {
 public:
  PostgresSession(PostgresStore& store, std::unique_ptr<PostgresStore::Connection> connection)
      : store_(store), connection_(std::move(connection)) {}

  // Rolls back an open or failed transaction. A healthy, idle connection then goes back to the
  // pool; any other is closed through forget() so its pool place frees up.
  ~PostgresSession() override {
    if (!connection_) return;
    PGconn* conn = connection_->conn;
    const auto status = PQtransactionStatus(conn);
    if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR) {
      PQclear(PQexec(conn, "ROLLBACK"));
    }
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
      store_.pool_.forget(std::move(connection_));
      return;
    }
    connection_->last_used = std::chrono::steady_clock::now();
    store_.pool_.give_back(std::move(connection_));
  }

  Result execute(std::string_view sql, const std::vector<Value>& params) override {
    // first_ is cleared before the statement runs, so any later statement that loses the
    // connection surfaces as StoreUnavailable.
    const bool retryable = first_ && PQtransactionStatus(connection_->conn) == PQTRANS_IDLE;
    first_ = false;
    try {
      return connection_->execute(sql, params);
    } catch (const ConnectionLost& lost) {
      // A connection found dead at its first statement most likely died while idle in the pool:
      // the statement never reached a server, so it is safe to send it again on a new one.
      if (!retryable) throw StoreUnavailable("the PostgreSQL connection was lost: " + lost.message);
      replace();
      try {
        return connection_->execute(sql, params);
      } catch (const ConnectionLost& again) {
        throw StoreUnavailable("the PostgreSQL connection was lost: " + again.message);
      }
    }
  }

  void begin() override { execute("BEGIN", {}); }
  // COMMIT bypasses execute(), so a lost connection here is never retried and becomes
  // StoreUnavailable. The result is kept long enough to read its command tag.
  void commit() override {
    first_ = false;
    PGconn* conn = connection_->conn;
    try {
      PGresult* res = check(conn, PQexec(conn, "COMMIT"));
      const std::string tag = PQcmdStatus(res);
      PQclear(res);
      // COMMIT of a transaction that already failed answers ROLLBACK instead of an error.
      if (tag == "ROLLBACK") throw StoreError("40000", "the transaction was rolled back");
    } catch (const ConnectionLost& lost) {
      throw StoreUnavailable("the PostgreSQL connection was lost: " + lost.message);
    }
  }
  void rollback() override {
    // Does nothing when no transaction is open, so a second call, or a call after the connection
    // already left the transaction, sends nothing.
    if (PQtransactionStatus(connection_->conn) != PQTRANS_IDLE) execute("ROLLBACK", {});
  }

 private:
  void replace() {
    auto fresh = store_.connect();
    connection_ = std::move(fresh);  // the dead one is closed here; the pool count is unchanged
  }

  PostgresStore& store_;
  std::unique_ptr<PostgresStore::Connection> connection_;
  bool first_ = true;
};

PostgresStore::PostgresStore(std::string url) : PostgresStore(std::move(url), Options{}) {}

PostgresStore::PostgresStore(std::string url, Options options)
    : url_(std::move(url)),
      options_(options),
      pool_(options.max_connections, options.checkout_wait,
            "every PostgreSQL connection stayed busy") {
  // The first connection proves the URL works and becomes the pool's first idle connection.
  pool_.adopt(connect());
}

PostgresStore::~PostgresStore() = default;

std::unique_ptr<PostgresStore::Connection> PostgresStore::connect() {
  // connect_timeout goes to libpq as whole seconds.
  const std::string timeout = std::to_string(options_.connect_timeout.count());
  // Our defaults come first so that the same settings in the URL win.
  const char* keywords[] = {"connect_timeout", "application_name", "client_encoding", "dbname",
                            nullptr};
  const char* values[] = {timeout.c_str(), "varnel-server", "UTF8", url_.c_str(), nullptr};
  auto connection = std::make_unique<Connection>();
  // The final argument 1 makes libpq expand the URL passed as dbname into its parts.
  connection->conn = PQconnectdbParams(keywords, values, 1);
  if (!connection->conn) throw StoreUnavailable("cannot allocate a PostgreSQL connection");
  // connection already owns conn, so a throw here closes it through ~Connection.
  if (PQstatus(connection->conn) != CONNECTION_OK) {
    throw StoreUnavailable("cannot connect to PostgreSQL: " + error_text(connection->conn));
  }
  // NOTICE lines ("… already exists, skipping") are not errors; keep them off stderr.
  PQsetNoticeProcessor(
      connection->conn, [](void*, const char*) {}, nullptr);
  // UTC makes timestamptz text match the canonical form. A bare statement_timeout number is in
  // milliseconds, and 0 disables it.
  std::string setup = "SET TIME ZONE 'UTC'; SET statement_timeout = " +
                      std::to_string(options_.statement_timeout.count());
  PGresult* res = PQexec(connection->conn, setup.c_str());
  if (!res || PQresultStatus(res) != PGRES_COMMAND_OK) {
    const std::string message = res ? PQresultErrorMessage(res) : error_text(connection->conn);
    if (res) PQclear(res);
    throw StoreUnavailable("cannot configure the PostgreSQL session: " + message);
  }
  PQclear(res);
  return connection;
}

std::unique_ptr<Session> PostgresStore::session() {
  auto connection =
      pool_.checkout([this] { return connect(); },
                     [this](std::unique_ptr<Connection> idle) -> std::unique_ptr<Connection> {
                       // A connection idle longer than validate_after, or already marked bad, is
                       // pinged with an empty query. One that fails is replaced by a fresh
                       // connection that takes over its pool place.
                       const bool quiet = std::chrono::steady_clock::now() - idle->last_used >
                                          options_.validate_after;
                       if (quiet || PQstatus(idle->conn) != CONNECTION_OK) {
                         PGresult* ping = PQexec(idle->conn, "");
                         const bool alive = ping && PQresultStatus(ping) == PGRES_EMPTY_QUERY &&
                                            PQstatus(idle->conn) == CONNECTION_OK;
                         if (ping) PQclear(ping);
                         if (!alive) return connect();  // the dead one is closed on the way out
                       }
                       return idle;
                     });
  return std::make_unique<PostgresSession>(*this, std::move(connection));
}

}  // namespace varnel::store
