/*
 * Implements the embedded SQLite store. The constructor creates the file with owner-only
 * permissions if it is missing, opens a first connection to switch the database to WAL mode, and
 * hands that connection to the pool. session() checks out a pooled connection, or opens a new one,
 * and wraps it in a SqliteSession; when that session is destroyed it rolls back any open
 * transaction and returns the connection. Each Connection keeps an LRU cache of prepared
 * statements keyed by the exact SQL text. SQLite failures are turned into StoreError with
 * PostgreSQL SQLSTATE codes, or into StoreUnavailable.
 */
#include "store/sqlite_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "store/statement_cache.hpp"

namespace varnel::store {
namespace {

// A compiled statement plus its slot map; prepare fills both and bind_params reads slots to pick
// which caller value goes into each SQLite parameter index. For "WHERE a = $2 AND b = $1" the
// slots are {2, 1}.
struct Prepared {
  sqlite3_stmt* stmt = nullptr;
  std::vector<int> slots;  // for bind index i+1: the 1-based number of `$n`, 0 for none
};

// Per connection: once 256 distinct SQL texts are cached, the least recently used statement is
// finalized to make room.
constexpr std::size_t kCacheCapacity = 256;

// True when the rest of the text holds only white space, semicolons and `--` line comments.
// execute uses it to tell whether anything after the first statement still has to run.
bool blank(const char* p, const char* end) {
  while (p < end) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';') {
      ++p;
    } else if (c == '-' && p + 1 < end && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else {
      return false;
    }
  }
  return true;
}

// SQLite's result codes as the SQLSTATE values callers already know from PostgreSQL.
[[noreturn]] void raise(sqlite3* db, int rc) {
  // Extended result codes are switched on in open_connection, so ext can name the exact
  // constraint. Without a handle, rc itself is used.
  const int ext = db ? sqlite3_extended_errcode(db) : rc;
  const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  switch (ext) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      throw StoreError("23505", "duplicate key value violates unique constraint (" + detail + ")");
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      throw StoreError("23503",
                       "insert or update violates foreign key constraint (" + detail + ")");
    case SQLITE_CONSTRAINT_NOTNULL:
      throw StoreError("23502", "null value violates not-null constraint (" + detail + ")");
    case SQLITE_CONSTRAINT_CHECK:
      throw StoreError("23514", "new row violates check constraint (" + detail + ")");
    case SQLITE_CONSTRAINT_TRIGGER:
      // RAISE(ABORT, …) of our own triggers: the message is the rule that was broken.
      throw StoreError("P0001", detail);
    default:
      break;
  }
  // The low byte is the primary result code, so extended codes not matched above (such as an I/O
  // error variant) fall into their family here.
  switch (ext & 0xFF) {
    case SQLITE_CONSTRAINT:
      throw StoreError("23000", detail);
    case SQLITE_MISMATCH:
      throw StoreError("22P02", detail);
    case SQLITE_TOOBIG:
      throw StoreError("54000", detail);
    case SQLITE_RANGE:
      throw StoreError("22023", detail);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw StoreError("55P03", "the database is locked: " + detail);
    case SQLITE_INTERRUPT:
      throw StoreError("57014", detail);
    case SQLITE_FULL:
      throw StoreError("53100", detail);
    case SQLITE_READONLY:
      throw StoreError("25006", detail);
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_PERM:
      throw StoreUnavailable("the SQLite store failed: " + detail);
    default:
      break;
  }
  // Generic SQLITE_ERROR carries no finer code, so the common cases are recognised from the
  // message text.
  if (detail.rfind("no such table", 0) == 0) throw StoreError("42P01", detail);
  if (detail.rfind("no such column", 0) == 0) throw StoreError("42703", detail);
  if (detail.find("syntax error") != std::string::npos) throw StoreError("42601", detail);
  throw StoreError("XX000", detail);
}

// Compiles only the first statement of sql and sets tail to where the next one begins. A `$n` or
// `?NNN` name maps to its number, and a nameless `?` keeps its position. SQLite gives a repeated
// `$1` a single index, so a value can be used several times.
Prepared prepare(sqlite3* db, const char* sql, int length, const char** tail, bool persistent) {
  Prepared p;
  const int rc = sqlite3_prepare_v3(db, sql, length, persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                                    &p.stmt, tail);
  if (rc != SQLITE_OK) raise(db, rc);
  if (!p.stmt) return p;  // only white space or a comment
  const int count = sqlite3_bind_parameter_count(p.stmt);
  p.slots.resize(static_cast<std::size_t>(count), 0);
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(p.stmt, i);
    int number = i;
    // A name whose digits do not parse (for example "$x") yields 0, which bind_params rejects.
    if (name && (name[0] == '$' || name[0] == '?') && name[1] != '\0') {
      number = std::atoi(name + 1);
    } else if (name) {
      number = 0;  // ":name" / "@name" are not used by our SQL
    }
    p.slots[static_cast<std::size_t>(i - 1)] = number;
  }
  return p;
}

// Each slot must name an existing value, otherwise 08P01 is thrown before the statement runs.
// Extra values are ignored. bool is stored as the integer 0 or 1. Text is bound with
// SQLITE_TRANSIENT, so SQLite copies it and the caller's string need not outlive the call.
void bind_params(sqlite3* db, const Prepared& p, const std::vector<Value>& params) {
  for (std::size_t i = 0; i < p.slots.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const int number = p.slots[i];
    if (number < 1 || static_cast<std::size_t>(number) > params.size()) {
      throw StoreError("08P01", "no value given for parameter $" + std::to_string(number));
    }
    const Value& v = params[static_cast<std::size_t>(number - 1)];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(p.stmt, index);
    } else if (const bool* b = std::get_if<bool>(&v)) {
      rc = sqlite3_bind_int(p.stmt, index, *b ? 1 : 0);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(p.stmt, index, *n);
    } else if (const double* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(p.stmt, index, *d);
    } else {
      const auto& s = std::get<std::string>(v);
      rc = sqlite3_bind_text64(p.stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) raise(db, rc);
  }
}

// Column names are read before stepping. Cells are typed per row by their storage class, so one
// column can yield different Value alternatives in different rows. Any class other than integer,
// float or null is read as text bytes.
Result run(sqlite3* db, sqlite3_stmt* stmt) {
  Result result;
  const int columns = sqlite3_column_count(stmt);
  result.columns.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) result.columns.emplace_back(sqlite3_column_name(stmt, c));
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // Reset before throwing so that a cached statement is left ready for its next use.
      sqlite3_reset(stmt);
      raise(db, rc);
    }
    Row row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(stmt, c));
          break;
        case SQLITE_NULL:
          row.emplace_back(std::monostate{});
          break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          // The byte count is read after sqlite3_column_text, so it matches the text that call
          // produced; embedded NULs are kept.
          const int size = sqlite3_column_bytes(stmt, c);
          row.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(size)));
        }
      }
    }
    result.rows.push_back(std::move(row));
  }
  // Only writing statements report a count. Otherwise sqlite3_changes64 would report the count of
  // an earlier write, so a SELECT keeps 0.
  if (!sqlite3_stmt_readonly(stmt)) result.affected = sqlite3_changes64(db);
  // Reset keeps the bindings; the cached path clears them before rebinding.
  sqlite3_reset(stmt);
  return result;
}

}  // namespace

// Owns one database handle and its statement cache. The destructor finalizes the cached statements
// before closing the handle, so the close is not left waiting on open statements.
struct SqliteStore::Connection {
  sqlite3* db = nullptr;
  StatementCache<Prepared> cache{kCacheCapacity, [](Prepared& p) { sqlite3_finalize(p.stmt); }};

  ~Connection() {
    cache.clear();
    if (db) sqlite3_close_v2(db);
  }

  Result execute(std::string_view sql, const std::vector<Value>& params) {
    std::string key(sql);
    if (Prepared* cached = cache.find(key)) {
      // Old values are cleared first, and every slot is bound again below.
      sqlite3_clear_bindings(cached->stmt);
      bind_params(db, *cached, params);
      return run(db, cached->stmt);
    }
    const char* begin = sql.data();
    const char* end = sql.data() + sql.size();
    const char* tail = nullptr;
    Prepared first = prepare(db, begin, static_cast<int>(sql.size()), &tail, true);
    // A single statement: a text that is only white space or comments returns an empty Result and
    // is not cached; anything else is cached under its exact text.
    if (tail && blank(tail, end)) {
      if (!first.stmt) return {};
      // From here the cache owns the statement and finalizes it on eviction. If binding fails, the
      // entry stays cached and is rebound on the next call.
      Prepared& p = cache.insert(std::move(key), first);
      bind_params(db, p, params);
      return run(db, p.stmt);
    }
    // Several statements (a migration): run them one after another, uncached.
    Result last;
    // Each statement receives the same params, is finalized after running even when it throws, and
    // only the last Result is returned.
    Prepared current = first;
    for (;;) {
      if (current.stmt) {
        try {
          bind_params(db, current, params);
          last = run(db, current.stmt);
        } catch (...) {
          sqlite3_finalize(current.stmt);
          throw;
        }
        sqlite3_finalize(current.stmt);
      }
      if (!tail || blank(tail, end)) break;
      const char* next = tail;
      // Later statements are not marked persistent, because they are finalized right after
      // running.
      current = prepare(db, next, static_cast<int>(end - next), &tail, false);
    }
    return last;
  }
};

class SqliteSession final : public Session {
 public:
  SqliteSession(SqliteStore& store, std::unique_ptr<SqliteStore::Connection> connection)
      : store_(store), connection_(std::move(connection)) {}

  ~SqliteSession() override {
    if (!connection_) return;
    // Autocommit off means a transaction is still open. It is rolled back so the next borrower of
    // the connection does not inherit it; an error from that rollback is ignored.
    if (!sqlite3_get_autocommit(connection_->db)) {
      sqlite3_exec(connection_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // pool_ is private to SqliteStore and reachable here through the friend declaration.
    store_.pool_.give_back(std::move(connection_));
  }

  Result execute(std::string_view sql, const std::vector<Value>& params) override {
    return connection_->execute(sql, params);
  }
  // Writers take the lock at the start, so a read-then-write transaction never has to be
  // retried because another writer got in between.
  void begin() override { connection_->execute("BEGIN IMMEDIATE", {}); }
  void commit() override { connection_->execute("COMMIT", {}); }
  void rollback() override {
    // Rolling back when no transaction is open would fail, so the rollback only runs while one is
    // active.
    if (!sqlite3_get_autocommit(connection_->db)) connection_->execute("ROLLBACK", {});
  }

 private:
  SqliteStore& store_;
  std::unique_ptr<SqliteStore::Connection> connection_;
};

SqliteStore::SqliteStore(std::filesystem::path file) : SqliteStore(std::move(file), Options{}) {}

SqliteStore::SqliteStore(std::filesystem::path file, Options options)
    : file_(std::move(file)),
      options_(options),
      pool_(options.max_connections, options.checkout_wait, "every SQLite connection stayed busy") {
  // The file holds account data: create it readable by its owner only.
  if (!std::filesystem::exists(file_)) {
    // Only a missing file is created; an existing file keeps its permissions, and nothing is
    // truncated.
    const int fd = ::open(file_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      throw StoreUnavailable("cannot create the SQLite store at " + file_.string() + ": " +
                             std::strerror(errno));
    }
    ::close(fd);
  }
  // WAL mode is stored in the database file itself, so switching it on one connection covers the
  // connections opened later.
  auto first = open_connection();
  char* error = nullptr;
  if (sqlite3_exec(first->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw StoreUnavailable("cannot switch the SQLite store to WAL mode: " + message);
  }
  // The connection used for setup becomes the pool's first idle connection instead of being
  // closed.
  pool_.adopt(std::move(first));
}

SqliteStore::~SqliteStore() = default;

std::unique_ptr<SqliteStore::Connection> SqliteStore::open_connection() {
  auto connection = std::make_unique<Connection>();
  const int rc =
      sqlite3_open_v2(file_.c_str(), &connection->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message =
        connection->db ? sqlite3_errmsg(connection->db) : sqlite3_errstr(rc);
    throw StoreUnavailable("cannot open the SQLite store at " + file_.string() + ": " + message);
  }
  // raise() switches on the extended codes this enables.
  sqlite3_extended_result_codes(connection->db, 1);
  // busy_timeout makes a statement wait up to this many milliseconds for another writer's lock
  // before it fails with SQLITE_BUSY (55P03).
  sqlite3_busy_timeout(connection->db, static_cast<int>(options_.busy_timeout.count()));
  char* error = nullptr;
  const char* setup =
      "PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;";
  if (sqlite3_exec(connection->db, setup, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw StoreUnavailable("cannot configure the SQLite store: " + message);
  }
  return connection;
}

std::unique_ptr<Session> SqliteStore::session() {
  // The pool gets a factory that opens a new connection and a function that returns an idle one
  // unchanged.
  auto connection = pool_.checkout([this] { return open_connection(); },
                                   [](std::unique_ptr<Connection> idle) { return idle; });
  return std::make_unique<SqliteSession>(*this, std::move(connection));
}

}  // namespace varnel::store
