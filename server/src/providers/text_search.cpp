/*
 * Runs a bounded text search over pages of rows a provider has already filtered, then confirms
 * each candidate value itself. search_through_pages reads one page per table through
 * Provider::rows and hands each row to add_row_matches. add_row_matches checks each listed column
 * with holds_term on the text value_text gives, and stops at the per-table or overall match limit.
 * Before each read the search checks cancellation and the deadline; errors refusing one statement
 * are recorded as table failures, while any other error ends the search.
 */
#include "providers/text_search.hpp"

#include <algorithm>
#include <cctype>

#include "providers/match_outcome.hpp"
#include "providers/page_filter.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

// With 0.4 ms left the cast truncates to 0 and max lifts it to 1 ms; with 5 s left and a 3 s
// statement limit the answer is 3 s.
std::chrono::milliseconds TextSearch::next_statement_limit() const {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) throw ProviderError(ErrorKind::timeout, "The search ran out of time.");
  if (deadline - now > statement) return statement;
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
}

bool holds_term(std::string_view text, std::string_view term) {
  // An empty term matches any text.
  if (term.empty()) return true;
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  return std::search(text.begin(), text.end(), term.begin(), term.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

std::string value_text(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  return boost::json::serialize(value);
}

void add_row_matches(TextSearchResult& result, const TextSearch& search, std::string_view table,
                     const boost::json::object& row, const std::vector<std::string>& columns) {
  // Counts this table's matches already in the result, so a row adds nothing once rows_per_table
  // are reached; one row may add several matches, one per matching column.
  const auto in_table = [&] {
    return std::count_if(result.matches.rbegin(), result.matches.rend(),
                         [&](const TextMatch& m) { return m.table == table; });
  };
  for (const auto& column : columns) {
    if (result.full(search) || in_table() >= search.rows_per_table) return;
    const auto* v = row.if_contains(column);
    if (v == nullptr || v->is_null()) continue;
    std::string text = value_text(*v);
    if (!holds_term(text, search.term)) continue;
    result.matches.push_back({std::string(table), column, std::move(text), row});
  }
}

void search_through_pages(Provider& provider, const std::vector<SearchTable>& tables,
                          const TextSearch& search, const PageFilter& filter, Cancellation& cancel,
                          TextSearchResult& result) {
  for (const auto& table : tables) {
    if (result.full(search) || result.tables_searched >= search.max_tables) return;
    // A table with no columns to look in is skipped without a read and does not count toward
    // tables_searched.
    if (table.columns.empty()) continue;
    cancel.check();
    search.next_statement_limit();  // throws once the deadline has passed
    RowsRequest request;
    request.table = table.name;
    request.limit = filter.page_rows;
    request.search = filter.text;
    request.search_columns = table.columns;
    request.with_count = false;
    try {
      const RowsPage page = provider.rows(request);
      ++result.tables_searched;
      for (const auto& row : page.rows) {
        if (row.is_object())
          add_row_matches(result, search, table.name, row.get_object(), table.columns);
      }
    } catch (const ProviderError& e) {
      if (!refuses_one_statement(e.kind())) throw;
      result.failures.push_back({table.name, e.what()});
    }
  }
}

void search_through_pages(Provider& provider, const std::vector<SearchTable>& tables,
                          const TextSearch& search, Cancellation& cancel,
                          TextSearchResult& result) {
  search_through_pages(provider, tables, search, {search.term, search.rows_per_table}, cancel,
                       result);
}

}  // namespace varnel::providers
