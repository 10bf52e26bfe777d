// The term in every collection (at most 50): one sampled document names the string fields, then
// a page filtered by an escaped, case-insensitive regular expression over them (and _id when the
// term is an ObjectId).
#include <algorithm>

#include "providers/mongodb/filters.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::providers {

TextSearchResult MongoProvider::search_text(const TextSearch& search, Cancellation& cancel) {
  constexpr std::size_t kMaxCollections = 50;
  // Documents differ in their fields: one sample would miss the fields most documents lack.
  constexpr int kSampleDocuments = 20;
  TextSearchResult result;
  std::vector<SearchTable> tables;
  for (const auto& name : collection_names()) {
    if (tables.size() == std::min(kMaxCollections, search.max_tables)) break;
    cancel.check();
    search.next_statement_limit();
    SearchTable table{name, {}};
    for (const auto& field : sample_listed(name, kSampleDocuments).fields) {
      if (field.name != "_id" && field.type.find("string") != std::string::npos) {
        table.columns.push_back(field.name);
      }
    }
    if (is_object_id_text(search.term)) table.columns.push_back("_id");
    tables.push_back(std::move(table));
  }
  result.statement = "find on each of " + std::to_string(tables.size()) +
                     " collections: {$or: [{<string field>: {$regex: <term>, $options: \"i\"}}]}, "
                     "limit " +
                     std::to_string(search.rows_per_table);
  search_through_pages(*this, tables, search, cancel, result);
  return result;
}

}  // namespace varnel::providers
