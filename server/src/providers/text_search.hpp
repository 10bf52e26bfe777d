#pragma once
// Looking for one term in every table of a database: which rows hold it, and in which columns.
// Bounded on every side (tables, rows per table, matches, time per statement, a deadline), read
// only, and stoppable from another thread through a Cancellation.
#include <boost/json.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "providers/cancellation.hpp"
#include "providers/errors.hpp"

namespace varnel::providers {

class Provider;

struct TextSearch {
  std::string term;
  std::size_t max_tables = 100;
  std::int64_t rows_per_table = 5;  // rows read, and matches reported, per table
  std::size_t max_matches = 50;
  std::chrono::milliseconds statement{3'000};
  // No statement starts after it, and none is allowed to run past it.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  // The time the next statement may take: the statement limit or what is left, at least 1 ms;
  // timeout once the deadline has passed.
  std::chrono::milliseconds next_statement_limit() const;
};

struct TextMatch {
  std::string table;
  std::string column;
  std::string value;  // the column as text; JSON text for anything that is not a string
  boost::json::object row;
};

// A table whose read the database refused or ended (a time limit, a lock it waited on); the
// other tables are still searched.
struct TableFailure {
  std::string table;
  std::string error;
};

struct TextSearchResult {
  std::vector<TextMatch> matches;
  std::vector<TableFailure> failures;
  std::size_t tables_searched = 0;
  // One statement standing for the whole search, for the query log; never holds the term.
  std::string statement;

  bool full(const TextSearch& search) const { return matches.size() >= search.max_matches; }
};

// Whether `text` holds `term`, ignoring case (ASCII letters; other characters compare exactly,
// which is what a pattern match in the database does for them under the C collation too).
bool holds_term(std::string_view text, std::string_view term);

// The text a JSON value is reported as.
std::string value_text(const boost::json::value& value);

// Adds a match for each of `columns` of `row` that really holds the term, until the result is
// full. The database's own filter may be wider (a wildcard the REST grammar cannot escape).
void add_row_matches(TextSearchResult& result, const TextSearch& search, std::string_view table,
                     const boost::json::object& row, const std::vector<std::string>& columns);

// The search through the provider's own row pages with a search term: for the kinds whose
// pages already filter by a quoted, escaped term (REST filters, regular expressions). `tables`
// pairs each table with the columns to look in; a table with none is skipped.
struct SearchTable {
  std::string name;
  std::vector<std::string> columns;
};
void search_through_pages(Provider& provider, const std::vector<SearchTable>& tables,
                          const TextSearch& search, Cancellation& cancel, TextSearchResult& result);

}  // namespace varnel::providers
