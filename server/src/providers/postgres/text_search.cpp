// The term in every table of the public schema: its text-like columns matched with ILIKE against
// a bound, escaped pattern, one table at a time on one connection, each statement in its own
// read-only transaction with its own time limit. cancel() sends libpq's cancel request, so a
// statement waiting on a lock ends on the server as well.
#include <memory>

#include "providers/identifiers.hpp"
#include "providers/match_outcome.hpp"
#include "providers/postgres/provider_impl.hpp"

namespace varnel::providers {
namespace {

// Frees the PGcancel object taken from PQgetCancel.
struct CancelDeleter {
  void operator()(PGcancel* c) const { PQfreeCancel(c); }
};

// Text-like columns of base tables in public, ordered by table and then column position. All of a
// table's columns are adjacent, which text_tables relies on.
constexpr const char* kTextColumns =
    "SELECT c.table_name::text, c.column_name::text FROM information_schema.columns c "
    "JOIN information_schema.tables t ON t.table_schema = c.table_schema AND "
    "t.table_name = c.table_name "
    "WHERE c.table_schema = 'public' AND t.table_type = 'BASE TABLE' AND (c.data_type IN "
    "('text', 'character varying', 'character', 'uuid') OR c.udt_name = 'citext') "
    "ORDER BY c.table_name, c.ordinal_position";

// Groups the rows into tables and stops at the first row of the table after max_tables. With a max
// of 2 and rows a,a,b,c, the result is a with two columns and b with one.
std::vector<SearchTable> text_tables(const PGresult* r, std::size_t max_tables) {
  std::vector<SearchTable> tables;
  for (int i = 0; i < PQntuples(r); ++i) {
    const std::string table(cell(r, i, 0));
    if (tables.empty() || tables.back().name != table) {
      if (tables.size() == max_tables) break;
      tables.push_back({table, {}});
    }
    tables.back().columns.emplace_back(cell(r, i, 1));
  }
  return tables;
}

// With columns x and y this gives '... WHERE "x"::text ILIKE $1 OR "y"::text ILIKE $1 LIMIT n';
// the limit goes in as a number, not a parameter.
std::string search_sql(const SearchTable& table, std::int64_t limit) {
  std::string sql = "SELECT * FROM " + quote_pg_identifier("public") + "." +
                    quote_pg_identifier(table.name) + " WHERE ";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    sql += (i ? " OR " : "") + quote_pg_identifier(table.columns[i]) + "::text ILIKE $1";
  }
  return sql + " LIMIT " + sql_number(limit);
}

}  // namespace

TextSearchResult PostgresProvider::search_text(const TextSearch& search, Cancellation& cancel) {
  cancel.check();
  return impl_->with_connection([&](PgConnection& c) {
    // PQcancel needs only this handle, not the connection, so the watch callback can send it while
    // a statement is running.
    std::unique_ptr<PGcancel, CancelDeleter> handle(PQgetCancel(c.raw()));
    const auto watch = cancel.watch([&handle] {
      char error[256];
      if (handle) PQcancel(handle.get(), error, sizeof error);
    });
    TextSearchResult result;
    // Asks the search for its next statement limit each time it is called.
    const auto limit_text = [&] { return sql_number(search.next_statement_limit().count()); };
    auto statements = impl_->begin_statements(Impl::Access::read_only);
    statements.push_back({"SELECT set_config('statement_timeout', $1, true)", {limit_text()}});
    statements.emplace_back().sql = kTextColumns;  // (a braced literal trips GCC 12's bounds check)
    auto catalogue = c.pipeline(statements, search.statement);
    // Closes the catalogue transaction without waiting; drain reads the reply before the next
    // pipeline.
    c.send_and_forget("ROLLBACK");
    const auto tables = text_tables(catalogue.back().get(), search.max_tables);
    result.statement = "SELECT * FROM <each of " + std::to_string(tables.size()) +
                       " tables> WHERE <each text column>::text ILIKE $1 LIMIT " +
                       sql_number(search.rows_per_table);

    const Params pattern{contains_pattern(search.term)};
    for (const auto& table : tables) {
      // Stops once the result is full, leaving the remaining tables unsearched.
      if (result.full(search)) break;
      cancel.check();
      const auto limit = search.next_statement_limit();
      statements = impl_->begin_statements(Impl::Access::read_only);
      statements.push_back(
          {"SELECT set_config('statement_timeout', $1, true)", {sql_number(limit.count())}});
      statements.push_back({search_sql(table, search.rows_per_table), pattern});
      // Each table gets its own transaction, with the limit set locally, so one slow table does
      // not use up the time of the others.
      auto answers = c.run_pipeline(statements, limit);
      c.send_and_forget("ROLLBACK");
      if (answers.failed) {
        const ProviderError e = c.error_of(answers.results[*answers.failed].get());
        // A timeout or a refusal of this one statement is recorded and the search moves on; any
        // other error ends the whole search.
        if (!refuses_one_statement(e.kind()) && e.kind() != ErrorKind::timeout) throw e;
        result.failures.push_back({table.name, e.what()});
        continue;
      }
      ++result.tables_searched;
      // rows_of converts the cells, learning unknown types on this connection first.
      for (const auto& row : impl_->rows_of(c, answers.results.back().get())) {
        add_row_matches(result, search, table.name, row.as_object(), table.columns);
      }
    }
    return result;
  });
}

}  // namespace varnel::providers
