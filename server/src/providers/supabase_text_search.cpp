// The term in every table the project's REST interface exposes, through the same row pages the
// table browser reads: an `or=` filter of ilike terms whose values the REST grammar quotes.
#include <algorithm>
#include <cctype>

#include "providers/page_filter.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::providers {
namespace {

bool text_like(const ColumnInfo& column) {
  std::string t = column.data_type;
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (t.find("[]") != std::string::npos) return false;
  return t == "text" || t == "citext" || t == "uuid" || t == "string" ||
         t.find("char") != std::string::npos;
}

// The REST grammar has no escape for `*` (its wildcard): a term holding one is filtered by its
// longest part without one, over a wider page, and the rows are then checked for the whole term.
PageFilter rest_filter(const TextSearch& search) {
  constexpr std::int64_t kWidePage = 200;
  const std::string& term = search.term;
  if (term.find('*') == std::string::npos) return {term, search.rows_per_table};
  std::string longest;
  std::size_t start = 0;
  while (start <= term.size()) {
    const std::size_t end = std::min(term.find('*', start), term.size());
    if (end - start > longest.size()) longest = term.substr(start, end - start);
    start = end + 1;
  }
  return {longest, kWidePage};
}

}  // namespace

TextSearchResult SupabaseProvider::search_text(const TextSearch& search, Cancellation& cancel) {
  TextSearchResult result;
  std::vector<SearchTable> tables;
  for (const auto& info : list_tables()) {
    if (tables.size() == search.max_tables) break;
    if (info.type != "BASE TABLE") continue;
    cancel.check();
    search.next_statement_limit();
    SearchTable table{info.name, {}};
    for (const auto& column : columns(info.name)) {
      if (text_like(column)) table.columns.push_back(column.name);
    }
    tables.push_back(std::move(table));
  }
  result.statement =
      "GET /rest/v1/<each of " + std::to_string(tables.size()) +
      " tables>?or=(<text column>.ilike.<term>,…)&limit=" + std::to_string(search.rows_per_table);
  search_through_pages(*this, tables, search, rest_filter(search), cancel, result);
  return result;
}

}  // namespace varnel::providers
