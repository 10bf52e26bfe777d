#pragma once
// A realistic demo database for the data-plane tests, the benchmark and the browser tests, on
// PostgreSQL or MySQL/MariaDB:
//   users        serial key, unique e-mail, unicode names, jsonb/JSON profile, NULLs
//   orders       identity key, foreign key to users, numeric totals, JSON items, a default
//   support_tickets (PostgreSQL) user_id and assigned_to name users without a foreign key
//   api_keys     (PostgreSQL) foreign key to users, a key_hash that must never be shown
//   events       no primary key, duplicate rows
//   order_totals a view over users and orders
//   hostile      a table and columns whose names carry quotes, semicolons and SQL
//   big_readings 1,000,000 rows generated inside the database (optional)
//   slow_readings (PostgreSQL) a view over big_readings whose rows cost time to produce, so an
//                exact count runs out of time while a page still reads quickly
//   pg_stat_statements (PostgreSQL) the statement statistics extension (the server must
//                preload it, as the test server does)
// A table `fixture_info` records the version; a database that already holds the current version
// is left as it is, so a run pays for the big table once.
#include <cstdint>
#include <string>

namespace varnel::test_support {

struct FixtureOptions {
  bool big = true;  // build big_readings (and slow_readings)
  std::int64_t big_rows = 1'000'000;
};

// The database named in the URL is created when it does not exist yet.
void build_postgres_fixture(const std::string& url, const FixtureOptions& options = {});
void build_mysql_fixture(const std::string& url, const FixtureOptions& options = {});

// The name of the hostile table and of its quoted column, as the database stores them.
inline constexpr const char* kHostileTable = "Robert\"); DROP TABLE users;--";
inline constexpr const char* kHostileColumn = "na`me\" OR 1=1 --";

// Databases on the test servers (VARNEL_TEST_PG_URL, VARNEL_TEST_MYSQL_URL) holding the full
// fixture, built on first use and reused by later runs; "" when that server is not configured.
std::string shared_postgres_fixture();
std::string shared_mysql_fixture();

}  // namespace varnel::test_support
