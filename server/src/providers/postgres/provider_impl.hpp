#pragma once
// The parts of PostgresProvider that its files share: settings, the pool, and the steps every
// operation is built from.
#include <libpq-fe.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/postgres/catalogue.hpp"
#include "providers/postgres/connection.hpp"
#include "providers/postgres_provider.hpp"

namespace varnel::providers {

inline std::string sql_number(std::int64_t v) { return std::to_string(v); }

struct PostgresProvider::Impl {
  PostgresConfig config;
  PgPool& pool;
  std::string key;
  NetworkPolicy policy;
  TimeBudget budget;

  std::vector<std::string> secrets() const {
    std::vector<std::string> out;
    if (!config.password.empty()) out.push_back(config.password);
    return out;
  }

  std::unique_ptr<PgConnection> connect() const;

  // A pooled connection, probed before it is handed out.
  auto borrow() {
    return pool.borrow(
        key, [this] { return connect(); },
        [](PgConnection& c) {
          try {
            c.exec("SELECT 1", {}, std::chrono::seconds(2));
            return !c.broken();
          } catch (const ProviderError&) {
            return false;
          }
        });
  }

  // Runs `body(conn)` on a pooled connection; a connection left broken or mid-transaction by
  // a failure is rolled back or closed instead of reused.
  template <typename Body>
  auto with_connection(Body&& body) {
    auto lease = borrow();
    try {
      return body(*lease);
    } catch (...) {
      if (!lease->reset_for_reuse()) lease.discard();
      throw;
    }
  }

  enum class Access { read_write, read_only };

  // BEGIN and the transaction's settings, to go first in a pipeline.
  std::vector<PgConnection::Statement> begin_statements(Access access = Access::read_write) const;

  // Starts the transaction and runs one statement in the same round trip.
  PgResult begin_with(PgConnection& c, std::string sql, Params params);

  // A read-only statement in its own transaction: one round trip; the closing ROLLBACK is not
  // waited for.
  PgResult read(PgConnection& c, std::string sql, Params params = {});

  // ---- catalogue

  // Starts the transaction and reads the table from the catalogue in one round trip.
  PgTable begin_with_table(PgConnection& c, std::string_view name);

  // The catalogue read of a table (its columns and version) and the read of its version alone.
  static PgConnection::Statement table_statement(std::string_view name);
  static PgConnection::Statement version_statement(std::string_view name);

  // The table of a table_statement answer; throws "Table not found" for an empty one.
  static CachedTable table_of(const PGresult* r, std::string_view name);

  // The version of a version_statement answer; empty when the table is gone.
  static std::string version_of(const PGresult* version);

  // The versions of several tables in one statement (its answer is read by versions_of below).
  // Names must pass require_table_name.
  static PgConnection::Statement versions_statement(const std::vector<std::string>& names);

  // ---- values

  boost::json::value convert(PgConnection& c, unsigned oid, std::string_view text);

  void learn_result_types(PgConnection& c, const PGresult* r, bool all);

  boost::json::object row_object(PgConnection& c, const PGresult* r, int row);

  boost::json::array rows_of(PgConnection& c, const PGresult* r);

  // The text a JSON value is bound as for a column of this type; nullopt binds NULL.
  static std::optional<std::string> bind_for(const PgColumn& column, const boost::json::value& v);

  // WHERE for a `match` object: each column checked, values cast to the column type.
  std::string match_clause(const PgTable& table, const boost::json::object& match, Params& params);

  // ---- pages (table_page.cpp)

  // A page's table, statements and answers.
  struct PageRead;

  // The page from the connection's cached table in one round trip; nullopt when the table
  // changed since it was cached, after which the transaction is gone and the entry forgotten.
  std::optional<PageRead> read_cached_page(PgConnection& c, const RowsRequest& request,
                                           const Paging& paging);

  // The table from the catalogue (and into the cache), then the page: two round trips.
  PageRead read_fresh_page(PgConnection& c, const RowsRequest& request, const Paging& paging);

  static PgConnection::Statement page_estimate(const PageRead& read);
  static void append_page_reads(std::vector<PgConnection::Statement>& statements,
                                const PageRead& read);

  // ---- matching reads (matching_rows.cpp)
  struct MatchBatch;

  // Several MatchRequests on one pooled connection; without counts a page's count is its size.
  std::vector<MatchOutcome> match(const std::vector<MatchRequest>& requests, bool with_counts);

  // ---- row counts

  struct Count {
    std::int64_t rows;
    bool estimate;  // the exact count ran out of the count budget
  };
  // Rows of `table` matching `where` (" WHERE …" or empty) inside the open transaction: exact
  // within the count budget, else the planner's estimate.
  Count count_rows(PgConnection& c, const PgTable& table, const std::string& where,
                   const Params& params);

  static std::string estimate_sql(const PgTable& table, const std::string& where);

  // The row figure of an EXPLAIN (FORMAT JSON) answer.
  static std::int64_t plan_rows(const PGresult* plan);
};

// The answer of Impl::versions_statement: one version per name in the order given, empty for a
// table that is gone.
std::vector<std::string> versions_of(const PGresult* versions);

}  // namespace varnel::providers
