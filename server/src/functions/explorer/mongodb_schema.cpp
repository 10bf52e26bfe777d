/*
 * Builds the cached schema of a MongoDB project. Every listed collection goes into `tables` with
 * its document count. Until 50 collections have columns, each also gets a `columnsByTable` entry
 * made from the fields of a 50-document sample. The deadline is checked before each sample, so a
 * slow database ends in a timeout error. The database name from the provider's stats is added only
 * when it is non-empty.
 */
#include "functions/explorer/mongodb_schema.hpp"

#include "functions/explorer/schema_sync.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;

constexpr std::size_t kSampledCollections = 50;
constexpr int kSampleSize = 50;

}  // namespace

json::object mongodb_schema(providers::MongoProvider& provider,
                            std::chrono::steady_clock::time_point deadline) {
  // Entries carry the estimated document count, which the overview's largest-tables list reads;
  // the explorer shows each entry by its name.
  const auto listed = provider.list_tables();
  json::array tables;
  json::object columns_by_table;
  for (const auto& table : listed) {
    const std::string& name = table.name;
    // A collection without an estimated count is reported as 0 in both count fields.
    const std::int64_t documents = table.row_count.value_or(0);
    tables.push_back(json::object{{"name", name},
                                  {"type", "collection"},
                                  {"row_count", documents},
                                  {"document_count", documents}});
    // Once 50 collections have columns, the rest are only listed, with no sample and no deadline
    // check.
    if (columns_by_table.size() >= kSampledCollections) continue;
    if (std::chrono::steady_clock::now() > deadline) {
      throw providers::ProviderError(providers::ErrorKind::timeout,
                                     "Reading the schema took too long; try again.");
    }
    json::array columns;
    for (const auto& c : providers::columns_of(provider.sample_listed(name, kSampleSize))) {
      columns.push_back(cached_column(providers::Engine::mongodb, c));
    }
    columns_by_table[name] = std::move(columns);
  }
  const providers::Stats stats = provider.stats();
  json::object schema{{"tables", std::move(tables)},
                      {"columnsByTable", std::move(columns_by_table)},
                      {"table_count", static_cast<std::int64_t>(listed.size())},
                      {"view_count", 0}};
  if (!stats.database.empty()) schema["database"] = stats.database;
  return schema;
}

}  // namespace varnel::functions::proxy
