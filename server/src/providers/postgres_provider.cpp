/*
 * Implements the PostgreSQL provider on libpq. PgConnection wraps one connection, Impl holds the
 * configuration, the pool and the time budget, and each PostgresProvider method borrows a pooled
 * connection and works inside a transaction. Reads send BEGIN, transaction-local settings and
 * their statement in one pipelined round trip, then end with a ROLLBACK whose reply is read at the
 * connection's next use. Writes first read the table from the catalogue, bind values as text cast
 * to the column types, and COMMIT. Results become JSON by type OID, with unknown types read from
 * pg_type and cached per connection.
 */
#include "providers/postgres_provider.hpp"

#include <libpq-fe.h>
#include <openssl/x509.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <unordered_map>

#include "providers/identifiers.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

using Clock = std::chrono::steady_clock;
using Params = std::vector<std::optional<std::string>>;

namespace {

// PgResult owns a PGresult and clears it when it goes out of scope.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// Time past the server-side statement time-out before the client gives up on its own.
constexpr std::chrono::milliseconds kClientGrace{3'000};
// libpq's file options are pointed at this path, which is not meant to exist, so none of its
// default password, certificate, key or CRL files is read.
constexpr const char* kNoFile = "/nonexistent/varnel-no-file";

// An array type has category 'A' and its element's OID in element (0 otherwise), and delimiter
// separates elements in its text form.
struct TypeInfo {
  char category = 'S';
  unsigned element = 0;
  char delimiter = ',';
  std::string name;
};

// The view spans PQgetlength bytes and stays valid only while the result lives.
std::string_view cell(const PGresult* r, int row, int col) {
  return {PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col))};
}

// Keeps SQL NULL apart from an empty string.
std::optional<std::string> opt_cell(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return std::nullopt;
  return std::string(cell(r, row, col));
}

// NULL gives 0, and so does text that strtoll cannot read.
std::int64_t int_cell(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return 0;
  return std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
}

bool bool_cell(const PGresult* r, int row, int col) {
  // Text-format booleans are "t" or "f"; NULL counts as false.
  return !PQgetisnull(r, row, col) && PQgetvalue(r, row, col)[0] == 't';
}

}  // namespace

// One libpq connection with the target's names (for error texts) and a cache of type
// information read from the catalogue.
class PgConnection {
 public:
  // Takes ownership of conn, which the destructor closes with PQfinish. Copying is deleted so that
  // happens exactly once.
  PgConnection(PGconn* conn, std::string host, std::string database,
               std::vector<std::string> secrets)
      : conn_(conn),
        host_(std::move(host)),
        database_(std::move(database)),
        secrets_(std::move(secrets)) {}
  ~PgConnection() { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* raw() const { return conn_; }
  // True when this class marked the connection lost or timed out, or when libpq's status is no
  // longer OK.
  bool broken() const { return broken_ || PQstatus(conn_) != CONNECTION_OK; }
  const std::string& host() const { return host_; }
  const std::string& database() const { return database_; }
  // Strings that scrub removes from error texts.
  const std::vector<std::string>& secrets() const { return secrets_; }

  struct Statement {
    std::string sql;
    Params params;
  };

  // Several statements in one round trip (libpq pipeline mode); one result per statement.
  // The first error is thrown once every answer up to the sync point has been read.
  std::vector<PgResult> pipeline(const std::vector<Statement>& statements,
                                 std::chrono::milliseconds limit) {
    drain();
    // Fails when libpq cannot enter pipeline mode, for example while another command is still in
    // progress.
    if (PQenterPipelineMode(conn_) != 1) throw lost();
    for (const auto& st : statements) {
      std::vector<const char*> values;
      // A nullopt parameter is sent as SQL NULL.
      for (const auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
      // Parameter types are left to the server, and results come back as text (format 0).
      if (!PQsendQueryParams(conn_, st.sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0)) {
        throw lost();
      }
    }
    if (PQpipelineSync(conn_) != 1) throw lost();
    const auto deadline = Clock::now() + limit + kClientGrace;
    std::vector<PgResult> out(statements.size());
    PgResult failed;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      while (auto r = next_result(deadline)) {
        auto status = PQresultStatus(r.get());
        if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
          // Only the first error is kept.
          if (!failed) failed = std::move(r);
        } else if (status != PGRES_PIPELINE_ABORTED) {
          out[i] = std::move(r);
        }
      }
    }
    auto sync = next_result(deadline);  // PGRES_PIPELINE_SYNC
    // Anything other than the sync result here, or a failure to leave pipeline mode, leaves the
    // connection's state unknown, so it is treated as lost.
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC ||
        PQexitPipelineMode(conn_) != 1) {
      throw lost();
    }
    if (failed) throw error_of(failed.get());
    return out;
  }

  // Sends a statement whose answer nobody waits for (the end of a read-only transaction);
  // the next use of the connection reads it first.
  void send_and_forget(const char* sql) {
    // pending_ makes the next command read this reply first. A failed send marks the connection
    // broken, so reset_for_reuse refuses it and the pool drops it.
    if (PQsendQuery(conn_, sql)) {
      pending_ = true;
    } else {
      broken_ = true;
    }
  }

  // One statement with bound text parameters. Throws ProviderError on failure.
  PgResult exec(const std::string& sql, const Params& params, std::chrono::milliseconds limit) {
    // libpq allows one command in flight, so an unread reply must be consumed first.
    drain();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0)) {
      throw lost();
    }
    return collect(limit);
  }

  // Text without parameters, possibly several statements; throws on the first error.
  void exec_simple(const std::string& sql, std::chrono::milliseconds limit) {
    drain();
    // The simple protocol accepts several statements separated by semicolons in one string.
    if (!PQsendQuery(conn_, sql.c_str())) throw lost();
    collect(limit);
  }

  // Sends text for run_sql; results are read with next_result().
  void send_script(const std::string& sql) {
    drain();
    if (!PQsendQuery(conn_, sql.c_str())) throw lost();
    // Single-row mode has to be chosen right after sending and before any result is read.
    PQsetSingleRowMode(conn_);
  }

  // The next result of a running query, waiting until `deadline`; null when the query is done.
  PgResult next_result(Clock::time_point deadline) {
    // While libpq still needs input, waits on the socket until the deadline and feeds what arrives
    // to libpq.
    while (PQisBusy(conn_)) {
      if (!wait_readable(deadline)) {
        // On timeout, the server is asked to cancel. The connection is still marked broken,
        // because an answer may still be on its way.
        cancel();
        broken_ = true;
        throw ProviderError(ErrorKind::timeout,
                            "The database did not answer within the time limit.");
      }
      if (!PQconsumeInput(conn_)) throw lost();
    }
    // PQgetResult returns null once the current command has no more results.
    return PgResult(PQgetResult(conn_));
  }

  // The primary message falls back to the full error text. The SQLSTATE and the host and database
  // names go to map_postgres_error, and the detail is passed through scrub.
  ProviderError error_of(const PGresult* r) const {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
    auto mapped =
        map_postgres_error(primary ? primary : PQresultErrorMessage(r), state ? state : "",
                           Phase::statement, host_, database_, secrets_);
    return ProviderError(mapped.kind(), mapped.what(), detail ? scrub(detail, secrets_) : "");
  }

  // Marks the connection broken and maps libpq's own error message; callers throw what it returns.
  ProviderError lost() {
    broken_ = true;
    return map_postgres_error(PQerrorMessage(conn_), "", Phase::statement, host_, database_,
                              secrets_);
  }

  void mark_broken() { broken_ = true; }

  // Leaves the connection as a new one: no open transaction, no session changes.
  bool reset_for_reuse() {
    // A broken connection is never reused. Otherwise a pending reply is read and any open
    // transaction is rolled back; failure of either also answers false.
    if (broken()) return false;
    try {
      drain();
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        exec_simple("ROLLBACK", std::chrono::seconds(5));
      return true;
    } catch (const ProviderError&) {
      return false;
    }
  }

  // Pointers into types_ stay valid while more types are learned, since unordered_map does not
  // move its elements.
  const TypeInfo* type(unsigned oid) const {
    auto it = types_.find(oid);
    return it == types_.end() ? nullptr : &it->second;
  }

  // Reads pg_type for the OIDs not yet known.
  void learn_types(const std::set<unsigned>& oids, std::chrono::milliseconds limit) {
    // Builds an array literal of the unknown OIDs, such as "{23,1043}". A size of 1 means only "{"
    // was written, so nothing is queried.
    std::string list = "{";
    for (unsigned oid : oids) {
      if (types_.count(oid)) continue;
      if (list.size() > 1) list.push_back(',');
      list += std::to_string(oid);
    }
    if (list.size() == 1) return;
    list.push_back('}');
    // The list goes in as one text parameter cast to oid[].
    auto r = exec(
        "SELECT oid::int8, typcategory, typelem::int8, typdelim, typname FROM pg_catalog.pg_type "
        "WHERE oid = ANY($1::oid[])",
        {list}, limit);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      TypeInfo info;
      // typcategory and typdelim are single characters, so the first byte is the value.
      info.category = PQgetvalue(r.get(), i, 1)[0];
      info.element = static_cast<unsigned>(int_cell(r.get(), i, 2));
      info.delimiter = PQgetvalue(r.get(), i, 3)[0];
      info.name = PQgetvalue(r.get(), i, 4);
      // oid::int8 prints the unsigned OID as a signed number that strtoll reads without overflow.
      types_[static_cast<unsigned>(int_cell(r.get(), i, 0))] = std::move(info);
    }
  }

 private:
  // Reads every result of the command, so the connection is idle afterwards. The last successful
  // result is returned; the first error is thrown only after all have been read.
  PgResult collect(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit + kClientGrace;
    PgResult last;
    PgResult failed;
    while (auto r = next_result(deadline)) {
      auto status = PQresultStatus(r.get());
      if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
        if (!failed) failed = std::move(r);
      } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        broken_ = true;  // never issued by our own statements
        throw ProviderError(ErrorKind::unsupported, "COPY is not supported here.");
      } else {
        last = std::move(r);
      }
    }
    if (failed) throw error_of(failed.get());
    return last;
  }

  // Reads the reply left by send_and_forget, with 5 seconds to spare. A fatal error in it, such as
  // a failed ROLLBACK, marks the connection broken and throws.
  void drain() {
    if (!pending_) return;
    pending_ = false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (auto r = next_result(deadline)) {
      if (PQresultStatus(r.get()) == PGRES_FATAL_ERROR) broken_ = true;
    }
    if (broken_) throw lost();
  }

  // Polls in slices of at most 60 seconds and retries after EINTR. Any other poll error answers
  // false, which next_result treats as a timeout.
  bool wait_readable(Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{PQsocket(conn_), POLLIN, 0};
      int rc = poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  // Sends a cancel request where one can be made; its error text is not used.
  void cancel() {
    if (PGcancel* c = PQgetCancel(conn_)) {
      char buf[256];
      PQcancel(c, buf, sizeof buf);
      PQfreeCancel(c);
    }
  }

  PGconn* conn_;
  std::string host_;
  std::string database_;
  std::vector<std::string> secrets_;
  bool broken_ = false;
  bool pending_ = false;  // an answer not read yet (see send_and_forget)
  // Filled by learn_types and read by type(); it lives as long as the connection.
  std::unordered_map<unsigned, TypeInfo> types_;
};

// Defined here, where PgConnection is a complete type.
template <>
void ConnDeleter<PgConnection>::operator()(PgConnection* conn) const {
  delete conn;
}

namespace {

// cast_type follows "$n::" in bound writes and matches. generated_always columns are skipped on
// writes. is_array makes bind_for send an array literal. orderable is false for the types named in
// kTableSql, which are never used as a fallback order.
struct PgColumn {
  ColumnInfo info;
  std::string cast_type;  // type without modifiers, for casts of bound text
  bool generated_always = false;
  bool is_array = false;
  bool orderable = true;
};

struct PgTable {
  std::string schema;
  std::string name;
  char relkind = 'r';
  double catalog_rows = -1;  // pg_class.reltuples: -1 before the first ANALYZE
  std::vector<PgColumn> columns;

  // Both parts quoted, for use in generated SQL.
  std::string quoted() const {
    return quote_pg_identifier(schema) + "." + quote_pg_identifier(name);
  }
  // Exact, case-sensitive name match over the columns in order; null when absent.
  const PgColumn* find(std::string_view column) const {
    for (const auto& c : columns) {
      if (c.info.name == column) return &c;
    }
    return nullptr;
  }
  // Throws not_found naming the column and the table.
  const PgColumn& require(std::string_view column) const {
    if (const auto* c = find(column)) return *c;
    throw ProviderError(ErrorKind::not_found,
                        "Column not found: " + std::string(column) + " (table " + name + ")");
  }
};

// The catalogue read behind every table operation: the table (a name with one dot is
// schema.table unless public holds that exact name) and its columns. Lookups are scalar
// subqueries rather than joins, which keeps planning cheap on every call.
constexpr const char* kTableSql = R"SQL(
WITH t AS (
  SELECT c.oid, n.nspname, c.relname, c.relkind, c.reltuples
  FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
  WHERE c.relkind IN ('r','v','m','p','f')
    AND ((n.nspname = 'public' AND c.relname::text = $1)
         OR (n.nspname::text = $2 AND c.relname::text = $3))
  ORDER BY (n.nspname = 'public' AND c.relname::text = $1) DESC
  LIMIT 1)
SELECT t.nspname, t.relname, t.relkind, a.attname,
  CASE WHEN ty.typcategory = 'A' THEN 'ARRAY'
       WHEN ty.typtype = 'd' THEN pg_catalog.format_type(ty.typbasetype, NULL)
       WHEN ty.typtype IN ('e','c','r','m')
            OR ty.typnamespace NOT IN ('pg_catalog'::regnamespace, 'information_schema'::regnamespace)
         THEN 'USER-DEFINED'
       ELSE pg_catalog.format_type(a.atttypid, NULL) END,
  CASE WHEN ty.typcategory = 'A'
       THEN (SELECT et.typname FROM pg_catalog.pg_type et WHERE et.oid = ty.typelem) || '[]'
       ELSE ty.typname END,
  NOT a.attnotnull,
  CASE a.attidentity WHEN 'a' THEN 'generated always as identity'
                     WHEN 'd' THEN 'generated by default as identity'
       ELSE (SELECT CASE WHEN a.attgenerated = 's'
                         THEN 'generated always as (' || pg_catalog.pg_get_expr(d.adbin, d.adrelid) || ') stored'
                         ELSE pg_catalog.pg_get_expr(d.adbin, d.adrelid) END
             FROM pg_catalog.pg_attrdef d WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum) END,
  EXISTS (SELECT 1 FROM pg_catalog.pg_index i
          WHERE i.indrelid = t.oid AND i.indisprimary AND a.attnum = ANY(i.indkey)),
  pg_catalog.format_type(a.atttypid, NULL),
  (a.attidentity = 'a' OR a.attgenerated = 's'),
  ty.typcategory = 'A',
  COALESCE((SELECT et.typname FROM pg_catalog.pg_type et WHERE et.oid = ty.typelem AND ty.typcategory = 'A'),
           ty.typname) NOT IN ('json','xml','point','line','lseg','box','path','polygon','circle'),
  t.reltuples::float8
FROM t
LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_catalog.pg_type ty ON ty.oid = a.atttypid
ORDER BY a.attnum
)SQL";

// Decimal text, used for numbers written into SQL and for time limits bound as text parameters.
std::string sql_number(std::int64_t v) { return std::to_string(v); }

}  // namespace

// key is the pool key, which the constructor extends with a fingerprint of the connection
// settings.
struct PostgresProvider::Impl {
  PostgresConfig config;
  PgPool& pool;
  std::string key;
  NetworkPolicy policy;
  TimeBudget budget;

  // Only a non-empty password counts as a secret.
  std::vector<std::string> secrets() const {
    std::vector<std::string> out;
    if (!config.password.empty()) out.push_back(config.password);
    return out;
  }

  // Refuses a connection without a password when one of the listed environment variables is set.
  // Each host is resolved through check_target, and both its name and its addresses go to libpq:
  // hostaddr is where it connects, host the name it was given.
  std::unique_ptr<PgConnection> connect() const {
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
        // At most four addresses per host: a name with six contributes its first four.
        if (used++ == 4) break;
        // host, hostaddr and port are parallel comma-separated lists. A host "a" on port 5432 with
        // two addresses gives "a,a" and "5432,5432".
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
    // Whole seconds, rounded up and at least 2: 2500 ms gives 3 and 500 ms gives 2.
    const std::string timeout =
        std::to_string(std::max<long long>(2, (budget.connect.count() + 999) / 1000));
    // The statement budget plus 10 s, as a count in the budget's unit: a 30000 ms budget gives
    // 40000.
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
    // Empty settings are left out, so libpq's own defaults apply.
    if (!config.user.empty()) kv.emplace_back("user", config.user);
    if (!config.password.empty()) kv.emplace_back("password", config.password);
    if (!config.database.empty()) kv.emplace_back("dbname", config.database);
    // Extra options replace an entry with the same key, including the file and SSL entries above;
    // new keys are appended.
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
    // PQconnectdbParams reads null-terminated arrays. expand_dbname is 0, so dbname is never
    // parsed as a connection string.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* raw = PQconnectdbParams(keys.data(), values.data(), 0);
    const std::string host = config.hosts.empty() ? std::string() : config.hosts.front().name;
    // The wrapper exists before the status check, so PQfinish still runs when the error below is
    // thrown.
    auto conn = std::make_unique<PgConnection>(raw, host, config.effective_database(), secrets());
    if (raw == nullptr || PQstatus(raw) != CONNECTION_OK) {
      throw map_postgres_error(raw ? PQerrorMessage(raw) : "out of memory", "", Phase::connect,
                               host, config.effective_database(), secrets());
    }
    return conn;
  }

  // Runs `body(conn)` on a pooled connection; a connection left broken or mid-transaction by
  // a failure is rolled back or closed instead of reused.
  template <typename Body>
  auto with_connection(Body&& body) {
    // The third argument judges whether a connection is usable: a SELECT 1 within 2 seconds that
    // succeeds and leaves it unbroken.
    auto lease = pool.borrow(
        key, [this] { return connect(); },
        [](PgConnection& c) {
          try {
            c.exec("SELECT 1", {}, std::chrono::seconds(2));
            return !c.broken();
          } catch (const ProviderError&) {
            return false;
          }
        });
    try {
      // On any exception the connection is rolled back for reuse, or dropped if that fails.
      return body(*lease);
    } catch (...) {
      if (!lease->reset_for_reuse()) lease.discard();
      throw;
    }
  }

  // BEGIN and the transaction's settings, to go first in a pipeline.
  std::vector<PgConnection::Statement> begin_statements() const {
    // The settings are local to the transaction (third argument true), so COMMIT or ROLLBACK
    // removes them and the pooled session keeps no change. The fixed output formats are the text
    // that convert expects.
    return {
        {"BEGIN", {}},
        {"SELECT set_config('statement_timeout', $1, true), set_config('TimeZone', 'UTC', true),"
         " set_config('DateStyle', 'ISO, YMD', true), set_config('IntervalStyle', 'iso_8601', "
         "true),"
         " set_config('extra_float_digits', '3', true), set_config('bytea_output', 'hex', true)",
         {sql_number(budget.statement.count())}}};
  }

  // Starts the transaction and runs one statement in the same round trip.
  PgResult begin_with(PgConnection& c, std::string sql, Params params) {
    auto statements = begin_statements();
    statements.push_back({std::move(sql), std::move(params)});
    // The last result belongs to the statement added after the set-up.
    return std::move(c.pipeline(statements, budget.statement).back());
  }

  // A read-only statement in its own transaction: one round trip; the closing ROLLBACK is not
  // waited for.
  PgResult read(PgConnection& c, std::string sql, Params params = {}) {
    auto r = begin_with(c, std::move(sql), std::move(params));
    // drain reads the ROLLBACK's reply at the connection's next use.
    c.send_and_forget("ROLLBACK");
    return r;
  }

  // Starts the transaction and reads the table from the catalogue in one round trip.
  PgTable begin_with_table(PgConnection& c, std::string_view name) {
    if (name.empty()) throw ProviderError(ErrorKind::invalid_request, "A table name is required.");
    auto parts = split_qualified_name(name);
    // "sales.q1" binds $1 'sales.q1', $2 'sales' and $3 'q1'. A public table named exactly
    // "sales.q1" still wins, because kTableSql orders that match first.
    Params params = {std::string(name), parts.schema, parts.schema ? parts.name : std::string()};
    // Without a schema, $2 and $3 are NULL, so only the public branch can match.
    if (!parts.schema) params[2] = std::nullopt;
    auto r = begin_with(c, kTableSql, params);
    // A relation without columns still returns one row because of the LEFT JOIN, so zero rows
    // means no relation.
    if (PQntuples(r.get()) == 0) {
      throw ProviderError(ErrorKind::not_found, "Table not found: " + std::string(name));
    }
    PgTable table;
    table.schema = PQgetvalue(r.get(), 0, 0);
    table.name = PQgetvalue(r.get(), 0, 1);
    table.relkind = PQgetvalue(r.get(), 0, 2)[0];
    // Column 13, reltuples, is the same on every row.
    table.catalog_rows = std::strtod(PQgetvalue(r.get(), 0, 13), nullptr);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      if (PQgetisnull(r.get(), i, 3)) continue;  // a table without columns
      PgColumn col;
      col.info.name = PQgetvalue(r.get(), i, 3);
      col.info.data_type = PQgetvalue(r.get(), i, 4);
      col.info.udt_name = PQgetvalue(r.get(), i, 5);
      col.info.nullable = bool_cell(r.get(), i, 6);
      col.info.default_value = opt_cell(r.get(), i, 7);
      col.info.primary_key = bool_cell(r.get(), i, 8);
      col.cast_type = PQgetvalue(r.get(), i, 9);
      col.generated_always = bool_cell(r.get(), i, 10);
      col.is_array = bool_cell(r.get(), i, 11);
      col.orderable = bool_cell(r.get(), i, 12);
      table.columns.push_back(std::move(col));
    }
    return table;
  }

  // SELECT 1 with the page's own filter, so the planner estimates the same rows.
  static std::string estimate_sql(const PgTable& table, const std::string& where) {
    return "EXPLAIN (FORMAT JSON) SELECT 1 FROM " + table.quoted() + where;
  }

  // The row figure of an EXPLAIN (FORMAT JSON) answer.
  static std::int64_t plan_rows(const PGresult* plan) {
    // Text that fails to parse, an empty array or a missing "Plan Rows" gives 0; a double figure
    // is truncated.
    boost::system::error_code ec;
    auto json = boost::json::parse(cell(plan, 0, 0), ec);
    if (ec || !json.is_array() || json.get_array().empty()) return 0;
    const auto* p = json.get_array()[0].as_object().if_contains("Plan");
    const auto* rows = p ? p->as_object().if_contains("Plan Rows") : nullptr;
    if (!rows) return 0;
    return rows->is_double() ? static_cast<std::int64_t>(rows->get_double())
                             : rows->to_number<std::int64_t>();
  }

  // ---- values --------------------------------------------------------------------------

  boost::json::value convert(PgConnection& c, unsigned oid, std::string_view text) {
    // Known OIDs are mapped directly. The first group becomes true only for "t". A numeric group
    // goes through number_or_text. Two OIDs are parsed as JSON, keeping the text when parsing
    // fails. Two go through iso_timestamp, and a listed group stays text.
    switch (oid) {
      case 16:
        return text == "t";
      case 20:
      case 21:
      case 23:
      case 26:
      case 700:
      case 701:
      case 1700:
        return number_or_text(text);
      case 114:
      case 3802: {
        boost::system::error_code ec;
        auto v = boost::json::parse(text, ec);
        return ec ? boost::json::value(boost::json::string(text)) : v;
      }
      case 1114:
      case 1184:
        return boost::json::string(iso_timestamp(text));
      case 25:
      case 1043:
      case 1042:
      case 2950:
      case 1082:
      case 1083:
      case 17:
      case 1186:
      case 19:
        return boost::json::string(text);
      default:
        break;
    }
    // Other OIDs use the cached TypeInfo, so learn_result_types must run first or arrays stay
    // text. Elements are converted recursively by their own OID.
    if (const TypeInfo* info = c.type(oid);
        info != nullptr && info->category == 'A' && info->element) {
      unsigned element = info->element;
      auto parsed = parse_pg_array(text, info->delimiter,
                                   [&](std::string_view e) { return convert(c, element, e); });
      // Array text that parse_pg_array cannot read falls through to plain text.
      if (parsed) return std::move(*parsed);
    }
    return boost::json::string(text);
  }

  // builtin lists the OIDs convert maps directly. With all false, those are not looked up: of a
  // result with one column in builtin and one not, only the second is queried.
  void learn_result_types(PgConnection& c, const PGresult* r, bool all) {
    static const std::set<unsigned> builtin = {16,   17,   19,   20,   21,   23,   25,
                                               26,   114,  700,  701,  1042, 1043, 1082,
                                               1083, 1114, 1184, 1186, 1700, 2950, 3802};
    std::set<unsigned> wanted;
    for (int col = 0; col < PQnfields(r); ++col) {
      unsigned oid = PQftype(r, col);
      if (c.type(oid) == nullptr && (all || !builtin.count(oid))) wanted.insert(oid);
    }
    if (!wanted.empty()) c.learn_types(wanted, budget.statement);
    // Element types of arrays (rare: arrays of enums or of other user types).
    std::set<unsigned> elements;
    for (unsigned oid : wanted) {
      if (const TypeInfo* t = c.type(oid); t && t->category == 'A' && t->element &&
                                           !builtin.count(t->element) && !c.type(t->element)) {
        elements.insert(t->element);
      }
    }
    if (!elements.empty()) c.learn_types(elements, budget.statement);
  }

  boost::json::object row_object(PgConnection& c, const PGresult* r, int row) {
    boost::json::object o;
    for (int col = 0; col < PQnfields(r); ++col) {
      if (PQgetisnull(r, row, col)) {
        // Keys are field names, so two columns with the same name leave the later value.
        o[PQfname(r, col)] = nullptr;
      } else {
        o[PQfname(r, col)] = convert(c, PQftype(r, col), cell(r, row, col));
      }
    }
    return o;
  }

  boost::json::array rows_of(PgConnection& c, const PGresult* r) {
    // Types are learned before the conversion, which needs them for arrays.
    learn_result_types(c, r, false);
    boost::json::array rows;
    for (int i = 0; i < PQntuples(r); ++i) rows.emplace_back(row_object(c, r, i));
    return rows;
  }

  // The text a JSON value is bound as for a column of this type; nullopt binds NULL.
  static std::optional<std::string> bind_for(const PgColumn& column, const boost::json::value& v) {
    // JSON null binds SQL NULL. A JSON array for an array column becomes an array literal; every
    // other value goes through bind_text.
    if (v.is_null()) return std::nullopt;
    if (column.is_array && v.is_array()) return to_pg_array_literal(v.get_array());
    return bind_text(v);
  }

  // WHERE for a `match` object: each column checked, values cast to the column type.
  std::string match_clause(const PgTable& table, const boost::json::object& match, Params& params) {
    // An empty match is refused, so a write never goes out without a WHERE.
    if (match.empty()) {
      throw ProviderError(ErrorKind::invalid_request, "Name the row to change: no key was given.");
    }
    std::string where;
    for (const auto& [name, value] : match) {
      const PgColumn& col = table.require(name);
      if (!where.empty()) where += " AND ";
      // NULL takes IS NULL, because "= NULL" never matches.
      if (value.is_null()) {
        where += quote_pg_identifier(col.info.name) + " IS NULL";
      } else {
        // Placeholders are numbered from the current size of params. In update_row, SET used $1
        // and $2, so the match starts at $3.
        params.push_back(bind_for(col, value));
        where += quote_pg_identifier(col.info.name) + " = $" + std::to_string(params.size()) +
                 "::" + col.cast_type;
      }
    }
    return where;
  }

  // Refuses a write that would touch no row or several; returns the one row.
  static void require_one(std::int64_t n, const boost::json::object& match, std::string_view verb) {
    // The probes use LIMIT 2, so n is at most 2 there. With match {email} and n = 2, the message
    // reads "email is not unique here: 2 rows match; nothing was changed."
    if (n == 1) return;
    if (n == 0) throw ProviderError(ErrorKind::not_found, "Row not found");
    std::string names;
    for (const auto& [name, value] : match)
      names += (names.empty() ? "" : ", ") + std::string(name);
    throw ProviderError(ErrorKind::conflict, names + " is not unique here: " + std::to_string(n) +
                                                 " rows match; nothing was " + std::string(verb) +
                                                 ".");
  }
};

PostgresProvider::PostgresProvider(PostgresConfig config, PgPool& pool, std::string pool_key,
                                   NetworkPolicy policy, TimeBudget budget)
    : impl_(std::make_unique<Impl>(
          Impl{std::move(config), pool, std::move(pool_key), std::move(policy), budget})) {
  // Providers whose settings differ get different keys, so they never share pooled connections.
  impl_->key += "|" + fingerprint(ConnectionSettings(impl_->config));
}

PostgresProvider::~PostgresProvider() = default;

ConnectionCheck PostgresProvider::test_connection() {
  ConnectionCheck check;
  try {
    // A fresh connection outside the pool, closed when conn leaves scope.
    auto conn = impl_->connect();
    conn->exec("SELECT 1", {}, impl_->budget.statement);
    check.valid = true;
    // The version is the one libpq received at connection start; it is empty if the server sent
    // none.
    check.server_version = PQparameterStatus(conn->raw(), "server_version")
                               ? PQparameterStatus(conn->raw(), "server_version")
                               : "";
  } catch (const ProviderError& e) {
    check.error = e.what();
    check.error_kind = e.kind();
  }
  return check;
}

std::vector<std::string> PostgresProvider::list_databases() {
  return impl_->with_connection([&](PgConnection& c) {
    // Only databases that accept connections, are not templates and may be connected to by this
    // user.
    auto r = impl_->read(
        c,
        "SELECT datname FROM pg_catalog.pg_database WHERE datallowconn AND NOT datistemplate "
        "AND has_database_privilege(datname, 'CONNECT') ORDER BY 1");
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) out.emplace_back(PQgetvalue(r.get(), i, 0));
    return out;
  });
}

std::vector<TableInfo> PostgresProvider::list_tables() {
  return impl_->with_connection([&](PgConnection& c) {
    // Views report no count. Other relations report the larger of reltuples (-1 before ANALYZE),
    // the live-tuple statistic and 0.
    auto r = impl_->read(c, R"SQL(
SELECT c.relname, CASE WHEN c.relkind IN ('v','m') THEN 'VIEW' ELSE 'BASE TABLE' END,
  CASE WHEN c.relkind = 'v' THEN NULL
       ELSE GREATEST(c.reltuples::bigint, COALESCE(s.n_live_tup, 0), 0) END
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
LEFT JOIN pg_catalog.pg_stat_user_tables s ON s.relid = c.oid
WHERE n.nspname = 'public' AND c.relkind IN ('r','p','v','m','f') AND NOT c.relispartition
ORDER BY c.relname)SQL");
    std::vector<TableInfo> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      TableInfo t{PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1), std::nullopt};
      if (!PQgetisnull(r.get(), i, 2)) t.row_count = int_cell(r.get(), i, 2);
      out.push_back(std::move(t));
    }
    return out;
  });
}

std::vector<ColumnInfo> PostgresProvider::columns(std::string_view table) {
  return impl_->with_connection([&](PgConnection& c) {
    // Opens a transaction that the ROLLBACK below ends without waiting for its reply.
    PgTable loaded = impl_->begin_with_table(c, table);
    c.send_and_forget("ROLLBACK");
    std::vector<ColumnInfo> out;
    for (auto& col : loaded.columns) out.push_back(std::move(col.info));
    return out;
  });
}

RowsPage PostgresProvider::rows(const RowsRequest& request) {
  const Paging paging = check_paging(request);
  return impl_->with_connection([&](PgConnection& c) {
    // One round trip for the catalogue, one for the page and any estimate, and a third for an
    // exact count when needed.
    PgTable table = impl_->begin_with_table(c, request.table);
    Params params;
    std::string where;
    if (!request.search.empty()) {
      std::vector<const PgColumn*> targets;
      if (!request.search_columns.empty()) {
        // Named search columns must exist; without names every column is searched.
        for (const auto& name : request.search_columns) targets.push_back(&table.require(name));
      } else {
        for (const auto& col : table.columns) targets.push_back(&col);
      }
      params.emplace_back(contains_pattern(request.search));
      for (const auto* col : targets) {
        where += where.empty() ? " WHERE " : " OR ";
        where += quote_pg_identifier(col->info.name) + "::text ILIKE $1";
      }
    }
    // A stable order: the requested column, then the primary key (or the row's physical
    // position), so that a page read twice holds the same rows.
    std::vector<std::string> order;
    if (!request.order_by.empty()) {
      order.push_back(quote_pg_identifier(table.require(request.order_by).info.name) +
                      (paging.descending ? " DESC" : " ASC") + " NULLS LAST");
    }
    for (const auto& col : table.columns) {
      if (col.info.primary_key) order.push_back(quote_pg_identifier(col.info.name) + " ASC");
    }
    const bool has_key = std::any_of(table.columns.begin(), table.columns.end(),
                                     [](const PgColumn& col) { return col.info.primary_key; });
    if (!has_key) {
      if (table.relkind == 'r' || table.relkind == 'm') {
        order.emplace_back("ctid");
      } else if (request.order_by.empty()) {
        for (const auto& col : table.columns) {
          if (col.orderable) {
            order.push_back(quote_pg_identifier(col.info.name) + " ASC");
            break;
          }
        }
      }
    }
    std::string sql = "SELECT * FROM " + table.quoted() + where;
    if (!order.empty()) {
      sql += " ORDER BY ";
      for (std::size_t i = 0; i < order.size(); ++i) sql += (i ? ", " : "") + order[i];
    }
    Params page_params = params;
    page_params.emplace_back(std::to_string(paging.limit));
    page_params.emplace_back(std::to_string(paging.offset));
    sql += " LIMIT $" + std::to_string(page_params.size() - 1) + " OFFSET $" +
           std::to_string(page_params.size());
    // A huge unfiltered table is not counted: its estimate travels with the page.
    const bool estimate_only = request.with_count && where.empty() &&
                               (table.relkind == 'r' || table.relkind == 'm') &&
                               table.catalog_rows >
                                   static_cast<double>(impl_->budget.exact_count_max_rows);
    std::vector<PgConnection::Statement> reads = {{sql, page_params}};
    if (estimate_only) reads.push_back({Impl::estimate_sql(table, where), params});
    auto answers = c.pipeline(reads, impl_->budget.statement);

    RowsPage page;
    page.rows = impl_->rows_of(c, answers.front().get());
    for (const auto& col : table.columns) page.columns.push_back(col.info.name);
    const auto got = static_cast<std::int64_t>(page.rows.size());
    if (!request.with_count) {
      page.count = paging.offset + got;
    } else if (got < paging.limit && (got > 0 || paging.offset == 0)) {
      page.count = paging.offset + got;  // the last page tells the total by itself
    } else if (estimate_only) {
      // An estimate never falls below the rows already seen: 90 estimated at offset 100 with 50
      // rows gives 150.
      page.count = std::max(Impl::plan_rows(answers.back().get()), paging.offset + got);
      page.count_is_estimate = true;
    } else {
      // The exact count gets a shorter limit of its own; after it the planner's estimate.
      try {
        // The savepoint confines a timeout of the count. Rolling back to it also restores the
        // statement timeout, so the estimate can run in the same transaction.
        auto n = c.pipeline({{"SAVEPOINT varnel_count", {}},
                             {"SELECT set_config('statement_timeout', $1, true)",
                              {sql_number(impl_->budget.count.count())}},
                             {"SELECT count(*) FROM " + table.quoted() + where, params}},
                            impl_->budget.count);
        page.count = int_cell(n.back().get(), 0, 0);
      } catch (const ProviderError& e) {
        // A broken connection means a client-side timeout, after which nothing more can be sent.
        if (e.kind() != ErrorKind::timeout || c.broken()) throw;
        auto plan = c.pipeline({{"ROLLBACK TO SAVEPOINT varnel_count", {}},
                                {Impl::estimate_sql(table, where), params}},
                               impl_->budget.statement);
        page.count = std::max(Impl::plan_rows(plan.back().get()), paging.offset + got);
        page.count_is_estimate = true;
      }
    }
    c.send_and_forget("ROLLBACK");  // read only: nothing to wait for
    return page;
  });
}

boost::json::object PostgresProvider::insert_row(std::string_view table_name,
                                                 const boost::json::object& values) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    std::string names, placeholders;
    for (const auto& [name, value] : values) {
      const PgColumn& col = table.require(name);
      // A null for a generated-always column is left out; any other value for it is still sent.
      if (col.generated_always && value.is_null()) continue;  // the database fills it
      params.push_back(Impl::bind_for(col, value));
      names += (names.empty() ? "" : ", ") + quote_pg_identifier(col.info.name);
      placeholders += (placeholders.empty() ? "$" : ", $") + std::to_string(params.size()) +
                      "::" + col.cast_type;
    }
    std::string sql =
        "INSERT INTO " + table.quoted() +
        (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + placeholders + ")") +
        " RETURNING *";
    // INSERT and COMMIT go in one round trip. If the INSERT fails, the COMMIT is aborted with it,
    // the error is thrown, and with_connection rolls back.
    auto done = c.pipeline({{sql, params}, {"COMMIT", {}}}, impl_->budget.statement);
    auto rows = impl_->rows_of(c, done.front().get());
    // No returned row gives an empty object.
    return rows.empty() ? boost::json::object{} : rows[0].as_object();
  });
}

boost::json::object PostgresProvider::update_row(std::string_view table_name,
                                                 const boost::json::object& match,
                                                 const boost::json::object& values) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    std::string set;
    for (const auto& [name, value] : values) {
      const PgColumn& col = table.require(name);
      // Generated-always columns are skipped even when given a value.
      if (col.generated_always) continue;  // cannot be written
      params.push_back(Impl::bind_for(col, value));
      set += (set.empty() ? "" : ", ") + quote_pg_identifier(col.info.name) + " = $" +
             std::to_string(params.size()) + "::" + col.cast_type;
    }
    if (set.empty())
      throw ProviderError(ErrorKind::invalid_request,
                          "Nothing to update: no writable column was given.");
    Params key_params;
    const std::string probe_where = impl_->match_clause(table, match, key_params);
    // The probe reads at most two rows and has its own parameter list, since the SET values do not
    // appear in it.
    auto n = c.exec("SELECT count(*) FROM (SELECT 1 FROM " + table.quoted() + " WHERE " +
                        probe_where + " LIMIT 2) s",
                    key_params, impl_->budget.statement);
    Impl::require_one(int_cell(n.get(), 0, 0), match, "changed");
    // Built again onto params, so its placeholders follow those of SET.
    const std::string where = impl_->match_clause(table, match, params);
    auto r = c.exec("UPDATE " + table.quoted() + " SET " + set + " WHERE " + where + " RETURNING *",
                    params, impl_->budget.statement);
    Impl::require_one(PQntuples(r.get()), match, "changed");  // throwing rolls back
    c.exec_simple("COMMIT", impl_->budget.statement);
    // rows_of may still read pg_type here, now outside the committed transaction.
    return impl_->rows_of(c, r.get())[0].as_object();
  });
}

boost::json::object PostgresProvider::delete_row(std::string_view table_name,
                                                 const boost::json::object& match) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    const std::string where = impl_->match_clause(table, match, params);
    auto n = c.exec(
        "SELECT count(*) FROM (SELECT 1 FROM " + table.quoted() + " WHERE " + where + " LIMIT 2) s",
        params, impl_->budget.statement);
    // Refuses zero or several matching rows before anything is deleted.
    Impl::require_one(int_cell(n.get(), 0, 0), match, "deleted");
    auto r = c.exec("DELETE FROM " + table.quoted() + " WHERE " + where + " RETURNING *", params,
                    impl_->budget.statement);
    Impl::require_one(PQntuples(r.get()), match, "deleted");
    c.exec_simple("COMMIT", impl_->budget.statement);
    return impl_->rows_of(c, r.get())[0].as_object();
  });
}

boost::json::array PostgresProvider::find_rows(std::string_view table_name,
                                               const boost::json::object& match,
                                               std::int64_t limit) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    const std::string where = impl_->match_clause(table, match, params);
    // The limit is clamped into 1..kMaxPageRows: 0 becomes 1.
    params.emplace_back(std::to_string(std::clamp<std::int64_t>(limit, 1, kMaxPageRows)));
    auto r = c.exec("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT $" +
                        std::to_string(params.size()),
                    params, impl_->budget.statement);
    auto rows = impl_->rows_of(c, r.get());
    c.send_and_forget("ROLLBACK");
    return rows;
  });
}

namespace {

// One statement's outcome in a script, kept as raw text until the script has finished (no
// other query can run on the connection before that).
struct ScriptStatement {
  std::vector<std::pair<std::string, unsigned>> fields;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::int64_t row_count = 0;
  std::string command;
  bool returns_rows = false;
  bool fields_set = false;

  void take_fields(const PGresult* r) {
    if (fields_set) return;
    for (int col = 0; col < PQnfields(r); ++col)
      fields.emplace_back(PQfname(r, col), PQftype(r, col));
    fields_set = true;
  }
  void take_row(const PGresult* r, int row) {
    ++row_count;
    if (rows.size() >= kMaxSqlRows) return;  // counted, not kept
    std::vector<std::optional<std::string>> cells;
    for (int col = 0; col < PQnfields(r); ++col) cells.push_back(opt_cell(r, row, col));
    rows.push_back(std::move(cells));
  }
};

}  // namespace

boost::json::object PostgresProvider::run_sql(std::string_view text) {
  auto& impl = *impl_;
  // The lease is held directly rather than through with_connection, so a timeout can be returned
  // as an answer and the connection is reset only on error.
  auto lease = impl.pool.borrow(
      impl.key, [&] { return impl.connect(); },
      [](PgConnection& c) {
        try {
          c.exec("SELECT 1", {}, std::chrono::seconds(2));
          return !c.broken();
        } catch (const ProviderError&) {
          return false;
        }
      });
  PgConnection& c = *lease;
  const auto started = Clock::now();
  // Time counted from the start, including the session set-up.
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  };
  std::vector<ScriptStatement> done;
  boost::json::object failure;
  try {
    c.exec_simple("SET statement_timeout = " + sql_number(impl.budget.statement.count()) +
                      "; SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; SET IntervalStyle = "
                      "'iso_8601'; SET extra_float_digits = 3; SET bytea_output = 'hex'",
                  impl.budget.statement);
    c.send_script(std::string(text));
    const auto deadline = Clock::now() + impl.budget.statement + kClientGrace;
    ScriptStatement current;
    while (auto r = c.next_result(deadline)) {
      switch (PQresultStatus(r.get())) {
        case PGRES_SINGLE_TUPLE:
          current.take_fields(r.get());
          current.take_row(r.get(), 0);
          break;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK: {
          current.take_fields(r.get());
          for (int i = 0; i < PQntuples(r.get()); ++i) current.take_row(r.get(), i);
          std::string status = PQcmdStatus(r.get());
          current.command = status.substr(0, status.find(' '));
          current.returns_rows = PQresultStatus(r.get()) == PGRES_TUPLES_OK;
          const char* affected = PQcmdTuples(r.get());
          if (!current.returns_rows && affected && *affected) {
            current.row_count = std::strtoll(affected, nullptr, 10);
          }
          done.push_back(std::move(current));
          current = {};
          break;
        }
        case PGRES_COPY_OUT: {
          char* buffer = nullptr;
          while (PQgetCopyData(c.raw(), &buffer, 0) > 0) PQfreemem(buffer);
          break;
        }
        case PGRES_COPY_IN:
          PQputCopyEnd(c.raw(), "COPY FROM STDIN is not supported in the console");
          break;
        case PGRES_FATAL_ERROR:
        case PGRES_NONFATAL_ERROR: {
          if (!failure.empty()) break;
          auto mapped = c.error_of(r.get());
          const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
          const char* primary = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
          const char* hint = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_HINT);
          const char* position = PQresultErrorField(r.get(), PG_DIAG_STATEMENT_POSITION);
          const bool timed_out = state && std::string_view(state) == "57014";
          failure["success"] = false;
          failure["error"] =
              timed_out ? std::string(mapped.what())
                        : scrub(primary ? primary : PQresultErrorMessage(r.get()), c.secrets());
          failure["sqlstate"] = state ? state : "";
          failure["detail"] = mapped.detail();
          failure["hint"] = hint ? scrub(hint, c.secrets()) : "";
          if (position) {
            failure["position"] = std::strtoll(position, nullptr, 10);
          } else {
            failure["position"] = nullptr;
          }
          break;
        }
        default:
          break;
      }
    }
    // Leave nothing behind for the next user of this connection.
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE)
      c.exec_simple("ROLLBACK", std::chrono::seconds(5));
    // DISCARD ALL cannot run inside a transaction block, so any open transaction is rolled back
    // first.
    c.exec_simple("DISCARD ALL", std::chrono::seconds(5));
  } catch (const ProviderError& e) {
    // A client timeout leaves the connection broken, so it is discarded.
    if (!c.reset_for_reuse()) lease.discard();
    if (e.kind() == ErrorKind::timeout) {
      return {{"success", false},
              {"error", e.what()},
              {"sqlstate", "57014"},
              {"execution_time_ms", elapsed_ms()}};
    }
    throw;
  }
  if (!failure.empty()) {
    failure["execution_time_ms"] = elapsed_ms();
    return failure;
  }
  // The script is over: now the connection may read type names for the answer.
  boost::json::array results;
  try {
    std::set<unsigned> oids;
    for (const auto& st : done) {
      for (const auto& [name, oid] : st.fields) {
        // OIDs without a cached TypeInfo; array element types are read in a second pass.
        if (!c.type(oid)) oids.insert(oid);
      }
    }
    if (!oids.empty()) c.learn_types(oids, impl.budget.statement);
    std::set<unsigned> elements;
    for (unsigned oid : oids) {
      if (const TypeInfo* t = c.type(oid);
          t && t->category == 'A' && t->element && !c.type(t->element)) {
        elements.insert(t->element);
      }
    }
    if (!elements.empty()) c.learn_types(elements, impl.budget.statement);
  } catch (const ProviderError&) {
    if (!c.reset_for_reuse()) lease.discard();
    throw;
  }
  for (const auto& st : done) {
    boost::json::array fields;
    for (const auto& [name, oid] : st.fields) {
      const TypeInfo* t = c.type(oid);
      fields.emplace_back(boost::json::object{{"name", name}, {"type", t ? t->name : "unknown"}});
    }
    boost::json::array rows;
    for (const auto& cells : st.rows) {
      boost::json::object row;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        row[st.fields[i].first] = cells[i] ? impl.convert(c, st.fields[i].second, *cells[i])
                                           : boost::json::value(nullptr);
      }
      rows.emplace_back(std::move(row));
    }
    results.emplace_back(boost::json::object{
        {"command", st.command},
        {"row_count", st.row_count},
        {"rows", std::move(rows)},
        {"fields", std::move(fields)},
        {"truncated",
         st.returns_rows && st.row_count > static_cast<std::int64_t>(st.rows.size())}});
  }
  boost::json::object answer;
  // The answer is the last statement's result. An empty script gives an empty command, and
  // "results" appears only when there were several statements.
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
}

Stats PostgresProvider::stats() {
  return impl_->with_connection([&](PgConnection& c) {
    // Partitions are left out. 'r', 'p' and 'f' count as tables, 'v' and 'm' as views.
    auto r = impl_->read(c, R"SQL(
SELECT count(*) FILTER (WHERE c.relkind IN ('r','p','f')),
       count(*) FILTER (WHERE c.relkind IN ('v','m')),
       pg_catalog.pg_database_size(current_database()),
       current_database(), current_setting('server_version')
FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'public' AND c.relkind IN ('r','p','f','v','m') AND NOT c.relispartition)SQL");
    Stats s;
    s.table_count = int_cell(r.get(), 0, 0);
    s.view_count = int_cell(r.get(), 0, 1);
    s.size_bytes = int_cell(r.get(), 0, 2);
    s.database = PQgetvalue(r.get(), 0, 3);
    s.server_version = PQgetvalue(r.get(), 0, 4);
    return s;
  });
}

std::vector<ForeignKey> PostgresProvider::foreign_keys() {
  return impl_->with_connection([&](PgConnection& c) {
    // WITH ORDINALITY keeps key columns in constraint order, so source and target columns pair up
    // by position. A target outside public is prefixed with its schema.
    auto r = impl_->read(c, R"SQL(
SELECT con.conname, src.relname,
  CASE WHEN tn.nspname = 'public' THEN tgt.relname ELSE tn.nspname || '.' || tgt.relname END,
  ARRAY(SELECT a.attname FROM unnest(con.conkey) WITH ORDINALITY k(n, ord)
        JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.n ORDER BY k.ord)::text[],
  ARRAY(SELECT a.attname FROM unnest(con.confkey) WITH ORDINALITY k(n, ord)
        JOIN pg_catalog.pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.n ORDER BY k.ord)::text[]
FROM pg_catalog.pg_constraint con
JOIN pg_catalog.pg_class src ON src.oid = con.conrelid
JOIN pg_catalog.pg_namespace sn ON sn.oid = src.relnamespace
JOIN pg_catalog.pg_class tgt ON tgt.oid = con.confrelid
JOIN pg_catalog.pg_namespace tn ON tn.oid = tgt.relnamespace
WHERE con.contype = 'f' AND sn.nspname = 'public'
ORDER BY 2, 1)SQL");
    auto names = [&](int row, int col) {
      std::vector<std::string> out;
      // Reads the text[] literal with ',' as the delimiter; a literal that cannot be parsed gives
      // an empty list.
      auto parsed = parse_pg_array(cell(r.get(), row, col), ',',
                                   [](std::string_view e) { return boost::json::string(e); });
      if (parsed) {
        for (const auto& v : *parsed) out.emplace_back(v.as_string());
      }
      return out;
    };
    std::vector<ForeignKey> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      out.push_back(ForeignKey{PQgetvalue(r.get(), i, 1), names(i, 3), PQgetvalue(r.get(), i, 2),
                               names(i, 4), PQgetvalue(r.get(), i, 0)});
    }
    return out;
  });
}

}  // namespace varnel::providers
