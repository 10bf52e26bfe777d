/*
 * Builds a versioned demo database on PostgreSQL or MySQL/MariaDB for the integration tests, or
 * leaves it as it is when its fixture_info table already records the current version. Each public
 * builder first creates the named database if needed. It then takes a server-side named lock so
 * concurrent test processes build one at a time, reads the recorded version, and rebuilds only on
 * a mismatch or when big data is asked for but absent. The PostgreSQL path runs its scripts inside
 * one transaction; the MySQL path uses multi-statement queries and drops tables with foreign key
 * checks off. Every failing statement throws with a prefix of its SQL.
 */
#include "support/fixture_db.hpp"

#include <libpq-fe.h>
#include <mysql.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "providers/config.hpp"
#include "providers/identifiers.hpp"

namespace varnel::test_support {
namespace {

// Bump when that engine's fixture changes: older databases are rebuilt.
constexpr int kPgVersion = 4;
constexpr int kMyVersion = 3;
// Database name of the shared fixture on each test server; the shared_*_fixture functions put it
// into the configured URL's path.
constexpr const char* kSharedName = "varnel_dataplane_fixture";

// Quoting goes through the providers' identifier helpers, so each hostile name below reaches the
// server as one identifier.
std::string pg_ident(const std::string& name) { return providers::quote_pg_identifier(name); }
std::string my_ident(const std::string& name) { return providers::quote_mysql_identifier(name); }

// ---- PostgreSQL -------------------------------------------------------------------------------

struct PgCloser {
  // PQfinish is called even for a connection that failed, since libpq allocates the handle either
  // way.
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgCloser>;

PgConn pg_connect(const std::string& url) {
  PgConn c(PQconnectdb(url.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK) {
    throw std::runtime_error(std::string("fixture: cannot connect: ") + PQerrorMessage(c.get()));
  }
  // Discards server notices, such as those DROP ... IF EXISTS raises for absent objects, instead
  // of letting libpq print them to stderr.
  PQsetNoticeProcessor(
      c.get(), [](void*, const char*) {}, nullptr);
  return c;
}

// Runs one SQL string, which may hold several statements, and returns the first column of the
// first row of the last result as text, or "" when there are no rows. A NULL value also comes back
// as "". Any other status than command or tuples OK throws with the server message and the first
// 200 characters of the SQL.
std::string pg_exec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const auto status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  std::string out = ok && status == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0
                        ? PQgetvalue(r, 0, 0)
                        : "";
  // The message is copied before PQclear, because its memory belongs to the result.
  std::string error = ok ? "" : PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error("fixture: " + error + " in: " + sql.substr(0, 200));
  return out;
}

// The same server URL with another database in its path (any query string kept).
std::string with_database(const std::string& url, const std::string& database) {
  const auto scheme_end = url.find("://");
  const auto path = url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  if (path == std::string::npos) return url + "/" + database;
  const auto query = url.find('?', path);
  return url.substr(0, path + 1) + database + (query == std::string::npos ? "" : url.substr(query));
}

void pg_ensure_database(const std::string& url) {
  // A probe connection tells whether the database can be reached; any failure, not only a missing
  // database, leads to the CREATE through the "postgres" maintenance database on the same server.
  PGconn* probe = PQconnectdb(url.c_str());
  const bool ok = PQstatus(probe) == CONNECTION_OK;
  PQfinish(probe);
  if (ok) return;
  PgConn admin = pg_connect(with_database(url, "postgres"));
  // PostgreSQL's CREATE DATABASE has no IF NOT EXISTS form, so this throws when the database
  // already exists by the time it runs.
  pg_exec(admin.get(),
          "CREATE DATABASE " + pg_ident(providers::parse_postgres_url(url).effective_database()));
}

int pg_version(PGconn* c) {
  // to_regclass yields NULL for a missing table, so this answers "t" only when fixture_info
  // exists; otherwise the version is 0, which never equals kPgVersion and so forces a build.
  const std::string has = pg_exec(c, "SELECT to_regclass('public.fixture_info') IS NOT NULL");
  if (has != "t") return 0;
  const std::string v = pg_exec(c, "SELECT coalesce(max(version), 0) FROM fixture_info");
  // An empty fixture_info gives 0 through coalesce.
  return std::atoi(v.c_str());
}

// Small tables with unicode names, NULLs, JSON, a name holding percent, underscore and backslash,
// a keyless table with duplicate rows, and a view. The backslash is written once because standard
// PostgreSQL string literals keep it as written, while the MySQL script doubles it. Single quotes
// inside the hostile values are doubled.
std::string pg_small_sql() {
  const std::string hostile = pg_ident(kHostileTable);
  const std::string hostile_col = pg_ident(kHostileColumn);
  return R"SQL(
CREATE TABLE users (
  id serial PRIMARY KEY,
  email text NOT NULL UNIQUE,
  full_name text,
  nickname text,
  profile jsonb,
  created_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO users (email, full_name, nickname, profile, created_at) VALUES
  ('ada@example.com', 'Ada Lovelace', NULL, '{"plan": "pro", "tags": ["math", "poetry"]}', '2024-01-01T10:00:00Z'),
  ('grace@example.com', 'Grace Hopper', 'amazing grace', '{"plan": "free"}', '2024-01-02T10:00:00Z'),
  ('zoe@example.com', 'Zoë Ångström', NULL, NULL, '2024-01-03T10:00:00Z'),
  ('li@example.com', '李小龙', 'little dragon', '{"plan": "pro"}', '2024-01-04T10:00:00Z'),
  ('percent@example.com', 'Bob 100%_done \ back', NULL, '{}', '2024-01-05T10:00:00Z'),
  ('emoji@example.com', 'Emoji 🚀 Rocket', NULL, '{"plan": "team"}', '2024-01-06T10:00:00Z');
CREATE TABLE orders (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id integer NOT NULL REFERENCES users (id),
  status text NOT NULL DEFAULT 'pending',
  total numeric(10,2),
  items jsonb,
  placed_at timestamptz
);
INSERT INTO orders (user_id, status, total, items, placed_at) VALUES
  (1, 'paid', 12.50, '[{"sku": "A1", "qty": 1}]', '2024-02-01T09:00:00Z'),
  (1, 'paid', 99.99, '[{"sku": "B2", "qty": 3}]', '2024-02-02T09:00:00Z'),
  (2, 'pending', NULL, NULL, NULL),
  (3, 'refunded', 5.00, '[]', '2024-02-04T09:00:00Z'),
  (4, 'paid', 1000.00, '[{"sku": "C3", "qty": 10}]', '2024-02-05T09:00:00Z');
CREATE TABLE support_tickets (
  id serial PRIMARY KEY,
  user_id integer NOT NULL,
  assigned_to integer,
  subject text NOT NULL,
  status text NOT NULL DEFAULT 'open',
  created_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO support_tickets (user_id, assigned_to, subject, status, created_at) VALUES
  (1, 2, 'Cannot sign in', 'closed', '2024-04-01T10:00:00Z'),
  (1, 2, 'Refund for order 2', 'open', '2024-04-03T10:00:00Z'),
  (2, NULL, 'Dark mode please', 'open', '2024-04-02T10:00:00Z'),
  (3, 1, 'Invoice address', 'open', '2024-04-04T10:00:00Z');
CREATE TABLE api_keys (
  id serial PRIMARY KEY,
  user_id integer NOT NULL REFERENCES users (id),
  label text NOT NULL,
  key_hash text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO api_keys (user_id, label, key_hash, created_at) VALUES
  (1, 'ci', 'sha256$ada-ci-key-hash-0001', '2024-05-01T10:00:00Z'),
  (1, 'laptop', 'sha256$ada-laptop-key-hash-0002', '2024-05-02T10:00:00Z'),
  (2, 'ci', 'sha256$grace-ci-key-hash-0003', '2024-05-03T10:00:00Z');
CREATE TABLE events (kind text, payload jsonb, happened_at timestamptz);
INSERT INTO events VALUES
  ('login', '{"ok": true}', '2024-03-01T00:00:00Z'),
  ('login', '{"ok": true}', '2024-03-01T00:00:00Z'),
  ('logout', NULL, NULL);
CREATE VIEW order_totals AS
  SELECT u.email, count(o.id) AS orders, coalesce(sum(o.total), 0) AS spent
  FROM users u LEFT JOIN orders o ON o.user_id = u.id GROUP BY u.email;
CREATE TABLE )SQL" +
         hostile + R"SQL( (id integer PRIMARY KEY, )SQL" + hostile_col + R"SQL( text);
INSERT INTO )SQL" +
         hostile + R"SQL( VALUES (1, 'it''s fine'), (2, 'x'' OR ''1''=''1');
)SQL";
}

// Big table generated in the server by generate_series from 1 to rows. Sensor names cycle over 100
// values, readings run from 0.0 to 99.9, every tenth note is NULL, and each row is one second
// after the last. For g = 1230: "sensor-30", reading 23.0, note NULL. pg_sleep(0.0001) runs once
// per row produced, so reading all 1,000,000 rows of slow_readings sleeps about 100 seconds, while
// a small page pays only for its own rows.
std::string pg_big_sql(std::int64_t rows) {
  return R"SQL(
CREATE TABLE big_readings (
  id bigint PRIMARY KEY,
  sensor text NOT NULL,
  reading double precision,
  note text,
  taken_at timestamptz NOT NULL
);
INSERT INTO big_readings
  SELECT g, 'sensor-' || (g % 100), (g % 1000) / 10.0,
         CASE WHEN g % 10 = 0 THEN NULL ELSE 'note ' || g END,
         timestamptz '2024-01-01 00:00:00+00' + g * interval '1 second'
  FROM generate_series(1, )SQL" +
         std::to_string(rows) + R"SQL() g;
CREATE VIEW slow_readings AS
  SELECT * FROM big_readings WHERE pg_catalog.pg_sleep(0.0001) IS NOT NULL;
)SQL";
}

void pg_build(PGconn* c, const FixtureOptions& options) {
  // Everything is dropped and recreated in one transaction, so a failure part way leaves the
  // earlier tables once the caller rolls back. fixture_info is written last, so its version
  // appears only with complete data.
  pg_exec(c, "BEGIN");
  // CASCADE also removes objects that depend on what is dropped, and IF EXISTS lets this run on an
  // empty database.
  pg_exec(c, "DROP VIEW IF EXISTS slow_readings, order_totals CASCADE");
  pg_exec(c, "DROP TABLE IF EXISTS fixture_info, big_readings, events, api_keys, support_tickets, "
             "orders, users, " +
                 pg_ident(kHostileTable) + " CASCADE");
  pg_exec(c, pg_small_sql());
  // options.big_rows is read only when big is set.
  if (options.big) pg_exec(c, pg_big_sql(options.big_rows));
  pg_exec(c, "CREATE TABLE fixture_info (version integer NOT NULL, big boolean NOT NULL)");
  pg_exec(c, "INSERT INTO fixture_info VALUES (" + std::to_string(kPgVersion) + ", " +
                 (options.big ? "true" : "false") + ")");
  // COMMIT must come before VACUUM, which PostgreSQL refuses inside a transaction block.
  pg_exec(c, "COMMIT");
  // Estimates for the schema cache, and the visibility map a long-lived table has.
  pg_exec(c, "VACUUM ANALYZE");
}

// ---- MySQL / MariaDB --------------------------------------------------------------------------

struct MyCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MyConn = std::unique_ptr<MYSQL, MyCloser>;

// Connects over TCP, so a host of "localhost" is not sent to a Unix socket, with LOCAL INFILE
// turned off. With with_database false, or an empty configured name, no database is selected,
// which the caller needs before the database exists. CLIENT_MULTI_STATEMENTS lets one query string
// carry a whole script, which my_exec then drains.
MyConn my_connect(const providers::MysqlConfig& config, bool with_database) {
  MyConn m(mysql_init(nullptr));
  unsigned tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m.get(), MYSQL_OPT_PROTOCOL, &tcp);
  unsigned no_local = 0;
  mysql_optionsv(m.get(), MYSQL_OPT_LOCAL_INFILE, &no_local);
  if (!mysql_real_connect(
          m.get(), config.host.c_str(), config.user.c_str(), config.password.c_str(),
          with_database && !config.database.empty() ? config.database.c_str() : nullptr,
          config.port, nullptr, CLIENT_MULTI_STATEMENTS)) {
    // The handle is closed by MyConn as the exception unwinds.
    throw std::runtime_error(std::string("fixture: cannot connect: ") + mysql_error(m.get()));
  }
  // utf8mb4 lets four-byte characters in the fixture data, such as the emoji, pass unchanged.
  mysql_set_character_set(m.get(), "utf8mb4");
  return m;
}

// Runs a query that may hold several statements and walks every result. mysql_next_result answers
// 0 while more follow, -1 at the end, and a positive value when a later statement failed, which
// throws. Each result is freed before moving on, because the connection takes no new query until
// all are consumed. Returns the first column of the first row of the earliest result whose value
// is non-NULL and non-empty, or "".
std::string my_exec(MYSQL* m, const std::string& sql) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(std::string("fixture: ") + mysql_error(m) +
                             " in: " + sql.substr(0, 200));
  }
  std::string first;
  for (;;) {
    // mysql_store_result gives null for statements without a result set, such as CREATE or INSERT.
    if (MYSQL_RES* r = mysql_store_result(m)) {
      if (first.empty()) {
        if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) first = row[0];
      }
      mysql_free_result(r);
    }
    const int next = mysql_next_result(m);
    if (next > 0) {
      throw std::runtime_error(std::string("fixture: ") + mysql_error(m) +
                               " in: " + sql.substr(0, 200));
    }
    if (next < 0) break;
  }
  return first;
}

// The same data as pg_small_sql in MySQL types, without support_tickets and api_keys. The
// backslash is doubled because MySQL string literals treat it as an escape, so the stored name
// matches PostgreSQL's. An email of 191 four-byte characters stays within a 767-byte index key.
std::string my_small_sql() {
  const std::string hostile = my_ident(kHostileTable);
  const std::string hostile_col = my_ident(kHostileColumn);
  return R"SQL(
CREATE TABLE users (
  id int AUTO_INCREMENT PRIMARY KEY,
  email varchar(191) NOT NULL UNIQUE,
  full_name varchar(200),
  nickname varchar(100),
  profile json,
  created_at datetime NOT NULL DEFAULT CURRENT_TIMESTAMP
) DEFAULT CHARSET = utf8mb4;
INSERT INTO users (email, full_name, nickname, profile, created_at) VALUES
  ('ada@example.com', 'Ada Lovelace', NULL, '{"plan": "pro", "tags": ["math", "poetry"]}', '2024-01-01 10:00:00'),
  ('grace@example.com', 'Grace Hopper', 'amazing grace', '{"plan": "free"}', '2024-01-02 10:00:00'),
  ('zoe@example.com', 'Zoë Ångström', NULL, NULL, '2024-01-03 10:00:00'),
  ('li@example.com', '李小龙', 'little dragon', '{"plan": "pro"}', '2024-01-04 10:00:00'),
  ('percent@example.com', 'Bob 100%_done \\ back', NULL, '{}', '2024-01-05 10:00:00'),
  ('emoji@example.com', 'Emoji 🚀 Rocket', NULL, '{"plan": "team"}', '2024-01-06 10:00:00');
CREATE TABLE orders (
  id bigint AUTO_INCREMENT PRIMARY KEY,
  user_id int NOT NULL,
  status varchar(20) NOT NULL DEFAULT 'pending',
  total decimal(10,2),
  items json,
  placed_at datetime,
  CONSTRAINT orders_user_fk FOREIGN KEY (user_id) REFERENCES users (id)
) DEFAULT CHARSET = utf8mb4;
INSERT INTO orders (user_id, status, total, items, placed_at) VALUES
  (1, 'paid', 12.50, '[{"sku": "A1", "qty": 1}]', '2024-02-01 09:00:00'),
  (1, 'paid', 99.99, '[{"sku": "B2", "qty": 3}]', '2024-02-02 09:00:00'),
  (2, 'pending', NULL, NULL, NULL),
  (3, 'refunded', 5.00, '[]', '2024-02-04 09:00:00'),
  (4, 'paid', 1000.00, '[{"sku": "C3", "qty": 10}]', '2024-02-05 09:00:00');
CREATE TABLE events (kind varchar(40), payload json, happened_at datetime) DEFAULT CHARSET = utf8mb4;
INSERT INTO events VALUES
  ('login', '{"ok": true}', '2024-03-01 00:00:00'),
  ('login', '{"ok": true}', '2024-03-01 00:00:00'),
  ('logout', NULL, NULL);
CREATE VIEW order_totals AS
  SELECT u.email, count(o.id) AS orders, coalesce(sum(o.total), 0) AS spent
  FROM users u LEFT JOIN orders o ON o.user_id = u.id GROUP BY u.email;
CREATE TABLE )SQL" +
         hostile + R"SQL( (id int PRIMARY KEY, )SQL" + hostile_col +
         R"SQL( varchar(100)) DEFAULT CHARSET = utf8mb4;
INSERT INTO )SQL" +
         hostile + R"SQL( VALUES (1, 'it''s fine'), (2, 'x'' OR ''1''=''1');
)SQL";
}

// Creates big_readings with the same columns and values as pg_big_sql, trying number sources in
// turn: a MariaDB sequence table first, then a recursive CTE. For 1,000,000 rows the CTE recurses
// 1,000,000 levels, so the MySQL session limit is first raised to rows + 1.
void my_insert_big(MYSQL* m, std::int64_t rows) {
  my_exec(m, R"SQL(
CREATE TABLE big_readings (
  id bigint PRIMARY KEY,
  sensor varchar(20) NOT NULL,
  reading double,
  note varchar(40),
  taken_at datetime NOT NULL
) DEFAULT CHARSET = utf8mb4)SQL");
  // Shared column list; each attempt appends its own FROM source, and both sources name their
  // number column n.
  const std::string select =
      "SELECT n, CONCAT('sensor-', n % 100), (n % 1000) / 10.0, "
      "IF(n % 10 = 0, NULL, CONCAT('note ', n)), "
      "TIMESTAMPADD(SECOND, n, '2024-01-01 00:00:00') FROM ";
  const std::string count = std::to_string(rows);
  try {
    // MariaDB's sequence tables are the fastest source of numbers.
    my_exec(m, "INSERT INTO big_readings " + select + "(SELECT seq AS n FROM seq_1_to_" + count +
                   ") s");
  } catch (const std::runtime_error&) {
    try {
      my_exec(m, "SET SESSION cte_max_recursion_depth = " + std::to_string(rows + 1));
    } catch (const std::runtime_error&) {
      // MariaDB without the sequence engine: its recursion limit is already far higher.
    }
    my_exec(m,
            "INSERT INTO big_readings WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
            "FROM s WHERE n < " +
                count + ") " + select + "s");
  }
  // Refreshes index statistics so row estimates reflect the new rows.
  my_exec(m, "ANALYZE TABLE big_readings");
}

// MySQL commits each DDL statement implicitly, so unlike pg_build there is no transaction.
// fixture_info is dropped first and written last, so a failure part way leaves no version and the
// next run rebuilds. Foreign key checks are off only while dropping, so orders and users may go in
// any order.
void my_build(MYSQL* m, const FixtureOptions& options) {
  my_exec(m, "SET FOREIGN_KEY_CHECKS = 0");
  my_exec(m, "DROP VIEW IF EXISTS order_totals");
  my_exec(m, "DROP TABLE IF EXISTS fixture_info, big_readings, events, orders, users, " +
                 my_ident(kHostileTable));
  my_exec(m, "SET FOREIGN_KEY_CHECKS = 1");
  my_exec(m, my_small_sql());
  if (options.big) my_insert_big(m, options.big_rows);
  my_exec(m, "CREATE TABLE fixture_info (version int NOT NULL, big bool NOT NULL)");
  my_exec(m, "INSERT INTO fixture_info VALUES (" + std::to_string(kMyVersion) + ", " +
                 (options.big ? "1" : "0") + ")");
}

int my_version(MYSQL* m) {
  const std::string has =
      my_exec(m,
              "SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
              "TABLE_NAME = 'fixture_info'");
  // The count comes back as text, "1" when fixture_info exists in the connection's current
  // database; otherwise the version is 0, as in pg_version.
  if (has != "1") return 0;
  return std::atoi(my_exec(m, "SELECT coalesce(max(version), 0) FROM fixture_info").c_str());
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as "".
  return v ? v : "";
}

}  // namespace

void build_postgres_fixture(const std::string& url, const FixtureOptions& options) {
  pg_ensure_database(url);
  PgConn c = pg_connect(url);
  // One builder at a time per database; the others find it ready.
  pg_exec(c.get(), "SELECT pg_advisory_lock(hashtext('varnel fixture'))");
  // The advisory lock is session-level, so it lasts until c closes the connection at scope exit,
  // on success or on a throw.
  try {
    // big is "" unless the current version is recorded; then it is "t" or "f", or "" again when
    // fixture_info has no rows, since bool_or over no rows is NULL.
    const std::string big = pg_version(c.get()) == kPgVersion
                                ? pg_exec(c.get(), "SELECT bool_or(big) FROM fixture_info")
                                : "";
    // Rebuilds when the version differs or big data is wanted but missing; a database that already
    // holds big_readings also serves a request without it.
    if (big.empty() || (options.big && big != "t")) pg_build(c.get(), options);
    // Statement statistics for the monitoring overview, in a schema of their own (as hosted
    // platforms keep them) so the demo's public tables and views stay as they are. Created apart
    // from the versioned tables, so databases built before it gain it without a rebuild.
    pg_exec(c.get(),
            "CREATE SCHEMA IF NOT EXISTS extensions; "
            "CREATE EXTENSION IF NOT EXISTS pg_stat_statements SCHEMA extensions; "
            "DO $$ BEGIN IF (SELECT extnamespace::regnamespace::text FROM pg_extension WHERE "
            "extname = 'pg_stat_statements') <> 'extensions' THEN ALTER EXTENSION "
            "pg_stat_statements SET SCHEMA extensions; END IF; END $$");
  } catch (...) {
    // Ends any transaction pg_build left open. PQexec is used rather than pg_exec so that a second
    // error cannot replace the one being rethrown.
    PQexec(c.get(), "ROLLBACK");
    throw;
  }
}

void build_mysql_fixture(const std::string& url, const FixtureOptions& options) {
  providers::MysqlConfig config = providers::parse_mysql_url(url);
  // The name is needed up front because the admin connection below creates it.
  if (config.database.empty()) throw std::runtime_error("fixture: the URL names no database");
  {
    // The admin connection selects no database, so it works before the database exists; its scope
    // closes it before the working connection opens.
    MyConn admin = my_connect(config, false);
    my_exec(admin.get(), "CREATE DATABASE IF NOT EXISTS " + my_ident(config.database) +
                             " DEFAULT CHARACTER SET utf8mb4");
  }
  MyConn m = my_connect(config, true);
  // Waits up to 600 seconds for the named lock. MySQL lock names are server-wide, so builders of
  // different databases on one server also take turns.
  my_exec(m.get(), "SELECT GET_LOCK('varnel fixture', 600)");
  // && short-circuits, so fixture_info is read only when it holds the current version; max(big) is
  // "1" when any row records a big build.
  const bool ready = my_version(m.get()) == kMyVersion &&
                     (!options.big || my_exec(m.get(), "SELECT max(big) FROM fixture_info") == "1");
  if (!ready) my_build(m.get(), options);
  my_exec(m.get(), "SELECT RELEASE_LOCK('varnel fixture')");
}

// Default options build the full fixture, big_readings included. The configured URL's database
// part is replaced, so that URL may name any database on the server.
std::string shared_postgres_fixture() {
  const std::string admin = env("VARNEL_TEST_PG_URL");
  if (admin.empty()) return {};
  const std::string url = with_database(admin, kSharedName);
  build_postgres_fixture(url);
  return url;
}

// Works like shared_postgres_fixture; with_database rewrites the MySQL URL's path in the same way.
std::string shared_mysql_fixture() {
  const std::string admin = env("VARNEL_TEST_MYSQL_URL");
  if (admin.empty()) return {};
  const std::string url = with_database(admin, kSharedName);
  build_mysql_fixture(url);
  return url;
}

}  // namespace varnel::test_support
