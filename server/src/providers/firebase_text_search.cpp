/*
 * Picks the collections to search and, from 20 sampled documents each, the columns a text match
 * can hit, then passes them to search_through_pages along with a summary statement.
 */
#include "providers/firebase_provider.hpp"

namespace varnel::providers {

TextSearchResult FirebaseProvider::search_text(const TextSearch& search, Cancellation& cancel) {
  constexpr std::size_t kMaxCollections = 50;
  constexpr int kSampleDocuments = 20;
  TextSearchResult result;
  std::vector<SearchTable> tables;
  for (const auto& name : collection_ids()) {
    // Stops at 50 collections or the request's max_tables, whichever is lower; a max_tables of 0
    // ends the loop before the first collection.
    if (tables.size() == std::min(kMaxCollections, search.max_tables)) break;
    cancel.check();
    search.next_statement_limit();
    SearchTable table{name, {}};
    for (const auto& column : sampled_columns(name, kSampleDocuments)) {
      // Keeps __id and any column whose data_type contains "string"; columns of every other type
      // are skipped.
      if (column.name == "__id" || column.data_type.find("string") != std::string::npos) {
        table.columns.push_back(column.name);
      }
    }
    tables.push_back(std::move(table));
  }
  result.statement = "scan of each of " + std::to_string(tables.size()) +
                     " collections for <term> in document ids and string fields, limit " +
                     std::to_string(search.rows_per_table);
  search_through_pages(*this, tables, search, cancel, result);
  return result;
}

}  // namespace varnel::providers
