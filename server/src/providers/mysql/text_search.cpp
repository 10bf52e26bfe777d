// The term in every table of the connected database: its character columns matched with LIKE
// against a bound, escaped pattern, one table at a time, each statement with its own time
// limit. cancel() sends KILL QUERY for our connection's thread from a second connection, so a
// statement waiting on a table lock ends on the server as well.
#include <cmath>

#include "providers/identifiers.hpp"
#include "providers/match_outcome.hpp"
#include "providers/mysql/provider_impl.hpp"
#include "providers/values.hpp"

namespace varnel::providers {
namespace {

constexpr const char* kTextColumns =
    "SELECT c.TABLE_NAME, c.COLUMN_NAME FROM information_schema.COLUMNS c "
    "JOIN information_schema.TABLES t ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND "
    "t.TABLE_NAME = c.TABLE_NAME "
    "WHERE c.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE' AND c.DATA_TYPE IN "
    "('char', 'varchar', 'tinytext', 'text', 'mediumtext', 'longtext', 'enum') "
    "ORDER BY c.TABLE_NAME, c.ORDINAL_POSITION";

std::vector<SearchTable> text_tables(const MysqlResult& r, std::size_t max_tables) {
  std::vector<SearchTable> tables;
  for (const auto& row : r.rows) {
    const std::string table = row.at(0).value_or("");
    if (tables.empty() || tables.back().name != table) {
      if (tables.size() == max_tables) break;
      tables.push_back({table, {}});
    }
    tables.back().columns.push_back(row.at(1).value_or(""));
  }
  return tables;
}

// The statement with its own time limit: MariaDB sets it (and the lock wait) for this statement
// alone; MySQL takes an optimiser hint.
std::string search_sql(const MysqlConnection& c, const SearchTable& table, std::int64_t limit,
                       std::chrono::milliseconds time_limit, std::size_t& params) {
  std::string where;
  const char* escape = c.no_backslash_escapes ? " ESCAPE '\\'" : "";
  for (const auto& column : table.columns) {
    where += (where.empty() ? "" : " OR ") + std::string("LOWER(CAST(") +
             quote_mysql_identifier(column) + " AS CHAR)) LIKE LOWER(?)" + escape;
  }
  params = table.columns.size();
  const std::string select = " * FROM " + quote_mysql_identifier(table.name) + " WHERE " + where +
                             " LIMIT " + std::to_string(limit);
  if (c.mariadb) {
    const double seconds = static_cast<double>(time_limit.count()) / 1000.0;
    return "SET STATEMENT max_statement_time = " + double_text(seconds) +
           ", lock_wait_timeout = " + std::to_string(static_cast<long>(std::ceil(seconds))) +
           " FOR SELECT" + select;
  }
  return "SELECT /*+ MAX_EXECUTION_TIME(" + std::to_string(time_limit.count()) + ") */" + select;
}

}  // namespace

TextSearchResult MysqlProvider::search_text(const TextSearch& search, Cancellation& cancel) {
  cancel.check();
  return impl_->with_connection([&](MysqlConnection& c) {
    const unsigned long thread = mysql_thread_id(c.raw());
    const auto watch = cancel.watch(
        [this, thread] { impl_->connect()->exec("KILL QUERY " + std::to_string(thread)); });
    TextSearchResult result;
    const auto tables = text_tables(c.query(kTextColumns, {}), search.max_tables);
    result.statement = "SELECT * FROM <each of " + std::to_string(tables.size()) +
                       " tables> WHERE <each text column> LIKE ? LIMIT " +
                       std::to_string(search.rows_per_table);
    const std::string pattern = contains_pattern(search.term);
    for (const auto& table : tables) {
      if (result.full(search)) break;
      cancel.check();
      std::size_t count = 0;
      const std::string sql =
          search_sql(c, table, search.rows_per_table, search.next_statement_limit(), count);
      try {
        const MysqlResult rows = c.query(sql, Params(count, pattern));
        ++result.tables_searched;
        for (const auto& row : Impl::rows_of(rows)) {
          add_row_matches(result, search, table.name, row.as_object(), table.columns);
        }
      } catch (const ProviderError& e) {
        if (c.broken() || (!refuses_one_statement(e.kind()) && e.kind() != ErrorKind::timeout)) {
          throw;
        }
        result.failures.push_back({table.name, e.what()});
      }
    }
    return result;
  });
}

}  // namespace varnel::providers
