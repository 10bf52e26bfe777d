#pragma once
// PostgreSQL through libpq: Neon, any PostgreSQL server, Supabase with a database connection
// string.
#include <memory>
#include <string>
#include <vector>

#include "providers/config.hpp"
#include "providers/match_outcome.hpp"
#include "providers/network_guard.hpp"
#include "providers/pool.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

class PgConnection;  // one libpq connection (postgres/connection.hpp)
template <>
void ConnDeleter<PgConnection>::operator()(PgConnection* conn) const;
using PgPool = ConnectionPool<PgConnection>;

// The change counters PostgreSQL keeps per table (pg_stat_user_tables). Tables of `public` are
// named bare, others "schema.table".
struct TableActivity {
  std::string table;
  std::int64_t inserted = 0;
  std::int64_t updated = 0;
  std::int64_t deleted = 0;
};

class PostgresProvider final : public Provider {
 public:
  // `pool_key` names the project; the pool keys on it plus the settings' fingerprint.
  PostgresProvider(PostgresConfig config, PgPool& pool, std::string pool_key, NetworkPolicy policy,
                   TimeBudget budget);
  ~PostgresProvider() override;

  Engine engine() const override { return Engine::postgres; }
  ConnectionCheck test_connection() override;
  std::vector<std::string> list_databases() override;
  std::vector<TableInfo> list_tables() override;
  std::vector<ColumnInfo> columns(std::string_view table) override;
  RowsPage rows(const RowsRequest& request) override;
  boost::json::object insert_row(std::string_view table,
                                 const boost::json::object& values) override;
  boost::json::object update_row(std::string_view table, const boost::json::object& match,
                                 const boost::json::object& values) override;
  boost::json::object delete_row(std::string_view table, const boost::json::object& match) override;
  boost::json::object run_sql(std::string_view text) override;
  Stats stats() override;

  // Foreign keys of the public schema's tables; the referenced table may live elsewhere.
  std::vector<ForeignKey> foreign_keys() override;
  TextSearchResult search_text(const TextSearch& search, Cancellation& cancel) override;

  // The rows whose columns equal `match` (the same rules as the writes), at most `limit`.
  boost::json::array find_rows(std::string_view table, const boost::json::object& match,
                               std::int64_t limit);
  RowsPage matching_rows(const MatchRequest& request);
  // Several reads on one connection: the pages in one round trip, built from the connection's
  // cached catalogue entries and checked against their versions in it, then the counts of the
  // full pages in a second (each within the count budget, else the planner's estimate).
  std::vector<MatchOutcome> matching_rows(const std::vector<MatchRequest>& requests);

  // Text written in this program, never request text (a catalogue query), in its own read-only
  // transaction: one round trip, and none of run_sql's session set-up and clean-up.
  boost::json::array read_fixed(std::string_view sql);
  // Several such statements in one transaction and one round trip: their rows, in order.
  std::vector<boost::json::array> read_fixed(const std::vector<std::string_view>& statements);

  // The sign-ups of a Supabase-style `auth.users` table, newest first, at most `limit`: id,
  // email, email_confirmed_at, app_metadata, created_at, last_sign_in_at, display_name,
  // username. Empty when the database has no such table.
  boost::json::array auth_users(std::int64_t limit);

  // Every user table's counters in one statement (no transaction around it, so a check costs
  // the database as little as possible); `only_schema` empty means every user schema.
  std::vector<TableActivity> table_activity(std::string_view only_schema = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::providers
