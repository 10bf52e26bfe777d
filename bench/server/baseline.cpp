// The baseline of the server benchmark: the query behind
//   GET /rest/v1/projects?select=id,name,db_provider,db_type,theme_color,created_at
//       &user_id=eq.<user>&order=created_at.desc
// run straight through SQLite or libpq in a tight loop (statement prepared once, every cell read
// as text), plus the seeding of the rows it reads.
//
//   bench_server_baseline seed  <sqlite-file | postgres://…> <user id> <rows>
//   bench_server_baseline query <sqlite-file | postgres://…> <user id> <seconds>
// `query` prints: queries=<n> seconds=<s> per_query_us=<µs> rows=<rows per query>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Takes one parameter, $1, the user id; SQLite accepts this $N form too, so both back ends prepare
// the same text.
constexpr const char* kSelect =
    "SELECT id, name, db_provider, db_type, theme_color, created_at FROM projects "
    "WHERE user_id = $1 ORDER BY created_at DESC";

using Clock = std::chrono::steady_clock;
// Written once after each timed loop with the total of bytes read; because it is volatile the
// store cannot be dropped, and so neither can the column reads that feed it.
volatile std::size_t sink = 0;

// Random identifier in the 8-4-4-4-12 hex form, with the version digit fixed at 4 and the variant
// digit at 8; the generator is seeded once from std::random_device and reused across calls.
std::string uuid() {
  static std::mt19937_64 rng{std::random_device{}()};
  const unsigned long long a = rng(), b = rng();
  char out[37];
  // The fields take 32, 16, 12, 12 and 48 bits of two 64-bit draws, giving 8, 4, 1+3, 1+3 and 12
  // hex digits; with four dashes that is 36 characters, and 37 leaves room for the terminator.
  std::snprintf(out, sizeof out, "%08llx-%04llx-4%03llx-8%03llx-%012llx", a >> 32,
                (a >> 16) & 0xffff, a & 0xfff, (b >> 48) & 0xfff, b & 0xffffffffffffULL);
  return out;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_server_baseline: %s\n", what.c_str());
  std::exit(1);
}

// Time per query is the whole elapsed time over the query count, so 2.00 s for 40000 queries gives
// 50.00 µs; rows is the row count of the last query only.
void report(long queries, double seconds, long rows) {
  std::printf("queries=%ld seconds=%.2f per_query_us=%.2f rows=%ld\n", queries, seconds,
              seconds * 1e6 / static_cast<double>(queries), rows);
}

int run_sqlite(const std::string& mode, const std::string& file, const std::string& user,
               long amount) {
  sqlite3* db = nullptr;
  // Opened read-write without the create flag, so the file and its projects table must already
  // exist.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    fail("cannot open " + file);
  }
  // Waits up to 5000 ms for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  if (mode == "seed") {
    // All inserts share one transaction, so seeding many rows costs a single commit.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Same timestamp form as the server writes.
    sqlite3_prepare_v2(
        db,
        "INSERT INTO projects (id, user_id, name, db_provider, db_type, theme_color, "
        "created_at, updated_at) VALUES ($1, $2, $3, 'neon', 'postgres', 'blue', "
        "strftime('%Y-%m-%dT%H:%M:%fZ','now', $4), strftime('%Y-%m-%dT%H:%M:%fZ','now'))",
        -1, &insert, nullptr);
    for (long i = 0; i < amount; ++i) {
      const std::string id = uuid(), name = "Bench project " + std::to_string(i);
      // Row i gets a created_at i minutes before now ("-3 minutes" for i = 3), so newest first
      // returns the rows in seeding order, starting from row 0.
      const std::string offset = "-" + std::to_string(i) + " minutes";
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, offset.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) fail(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
  }
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  // The timed loop runs for `amount` seconds of wall time, read from the steady clock.
  const auto end = Clock::now() + std::chrono::seconds(amount);
  const auto start = Clock::now();
  long queries = 0, rows = 0;
  std::size_t bytes = 0;
  while (Clock::now() < end) {
    // The clock is read once per 100 queries, which keeps its cost out of each query; a run can
    // therefore overshoot the deadline by up to one batch.
    for (int batch = 0; batch < 100; ++batch) {
      // SQLITE_STATIC is enough because `user` outlives the statement.
      sqlite3_bind_text(select, 1, user.c_str(), -1, SQLITE_STATIC);
      rows = 0;
      while (sqlite3_step(select) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < 6; ++c) {
          // Asking for the text first makes SQLite convert non-text cells, so the byte count that
          // follows is the length of each cell's text form.
          const auto* text = sqlite3_column_text(select, c);
          if (text != nullptr) bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, c));
        }
      }
      sqlite3_reset(select);
      ++queries;
    }
  }
  report(queries, std::chrono::duration<double>(Clock::now() - start).count(), rows);
  sqlite3_finalize(select);
  sqlite3_close(db);
  sink = bytes;  // keep the reads
  return 0;
}

int run_postgres(const std::string& mode, const std::string& url, const std::string& user,
                 long amount) {
  // The URL is passed whole to libpq as its connection string.
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) fail(PQerrorMessage(conn));
  if (mode == "seed") {
    // Each insert is its own round trip, but all of them run inside a single transaction.
    PQclear(PQexec(conn, "BEGIN"));
    for (long i = 0; i < amount; ++i) {
      const std::string id = uuid(), name = "Bench project " + std::to_string(i),
                        minutes = std::to_string(i);
      const char* params[] = {id.c_str(), user.c_str(), name.c_str(), minutes.c_str()};
      // The minute count is sent as text and joined with ' minutes' by the server, so "3" becomes
      // an interval of 3 minutes, the same spacing as the SQLite seeding.
      PGresult* r = PQexecParams(
          conn,
          "INSERT INTO projects (id, user_id, name, db_provider, db_type, theme_color, "
          "created_at, updated_at) VALUES ($1, $2, $3, 'neon', 'postgres', 'blue', "
          "now() - ($4 || ' minutes')::interval, now())",
          4, nullptr, params, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(PQerrorMessage(conn));
      PQclear(r);
    }
    PQclear(PQexec(conn, "COMMIT"));
    PQfinish(conn);
    return 0;
  }
  // Prepared once under the name "q"; since no parameter types are given, the server infers the
  // type of $1.
  PGresult* prepared = PQprepare(conn, "q", kSelect, 1, nullptr);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) fail(PQerrorMessage(conn));
  PQclear(prepared);
  const char* params[] = {user.c_str()};
  const auto end = Clock::now() + std::chrono::seconds(amount);
  const auto start = Clock::now();
  long queries = 0, rows = 0;
  std::size_t bytes = 0;
  while (Clock::now() < end) {
    // No batching here: each iteration is one round trip and one clock read.
    PGresult* r = PQexecPrepared(conn, "q", 1, params, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) fail(PQerrorMessage(conn));
    rows = PQntuples(r);
    for (int i = 0; i < rows; ++i) {
      // PQgetlength gives each cell's length in text form across the six selected columns.
      for (int c = 0; c < 6; ++c) bytes += static_cast<std::size_t>(PQgetlength(r, i, c));
    }
    PQclear(r);
    ++queries;
  }
  report(queries, std::chrono::duration<double>(Clock::now() - start).count(), rows);
  PQfinish(conn);
  sink = bytes;  // keep the reads
  return 0;
}

}  // namespace

// Exactly four arguments must follow the program name; a usage error returns 2, and other failures
// exit with 1 through fail.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: %s seed|query <sqlite-file | postgres://…> <user id> <rows | seconds>\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1], target = argv[2], user = argv[3];
  // std::atol yields 0 for text that does not start with a number.
  const long amount = std::atol(argv[4]);
  if (mode != "seed" && mode != "query") fail("unknown mode " + mode);
  // rfind at position 0 tests only for a prefix; any other target is taken as a SQLite file path.
  if (target.rfind("postgres://", 0) == 0 || target.rfind("postgresql://", 0) == 0) {
    return run_postgres(mode, target, user, amount);
  }
  return run_sqlite(mode, target, user, amount);
}
