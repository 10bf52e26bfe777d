/*
 * Routes row lookups to the providers that answer them natively and emulates them otherwise.
 * find_rows and the single matching_rows pick a kind-specific method by dynamic_cast. Other kinds
 * get find_rows through a substring search of one page, filtered by exact key text. The batch
 * matching_rows uses PostgreSQL's one-connection path; otherwise it runs each request in turn and
 * records refusals per request.
 */
#include "providers/row_lookup.hpp"

#include "providers/mysql_provider.hpp"
#include "providers/match_outcome.hpp"
#include "providers/postgres_provider.hpp"
#include "providers/supabase_provider.hpp"
#include "core/json_text.hpp"

namespace varnel::providers {

// Strings compare by their content, null as empty text, and any other value by its JSON text, so
// 42 and "42" yield the same key.
std::string key_text(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  if (value.is_null()) return {};
  return core::json_text(value);
}

boost::json::array find_rows(Provider& provider, std::string_view table,
                             const boost::json::object& match, std::int64_t limit) {
  if (auto* pg = dynamic_cast<PostgresProvider*>(&provider)) {
    return pg->find_rows(table, match, limit);
  }
  if (auto* my = dynamic_cast<MysqlProvider*>(&provider)) {
    return my->find_rows(table, match, limit);
  }
  if (auto* sb = dynamic_cast<SupabaseProvider*>(&provider)) {
    return sb->find_rows(table, match, limit);
  }
  // The fallback handles a single non-null key only.
  if (match.size() != 1 || match.begin()->value().is_null()) {
    throw ProviderError(ErrorKind::unsupported,
                        "Rows can only be looked up by one key value for this kind of database.");
  }
  const std::string column(match.begin()->key());
  const std::string wanted = key_text(match.begin()->value());
  RowsRequest request;
  request.table = std::string(table);
  request.search = wanted;
  request.search_columns = {column};
  // One full page with no count; the search is a case-insensitive substring, so near misses come
  // back and are filtered below.
  request.limit = kMaxPageRows;
  request.with_count = false;
  RowsPage page = provider.rows(request);
  boost::json::array found;
  for (auto& row : page.rows) {
    const auto* cell = row.is_object() ? row.as_object().if_contains(column) : nullptr;
    if (cell == nullptr || key_text(*cell) != wanted) continue;
    if (static_cast<std::int64_t>(found.size()) < limit) found.push_back(row);
  }
  // Example: limit 10, a full page of 1000 rows, 2 exact matches: the call throws conflict. With
  // limit 2 it returns those 2.
  if (static_cast<std::int64_t>(page.rows.size()) >= kMaxPageRows &&
      static_cast<std::int64_t>(found.size()) < limit) {
    // More rows hold the text than one page shows: an exact match may hide beyond it.
    throw ProviderError(ErrorKind::conflict, "Too many rows resemble this key value (" + column +
                                                 "); nothing was changed.");
  }
  return found;
}

RowsPage matching_rows(Provider& provider, const MatchRequest& request) {
  if (auto* pg = dynamic_cast<PostgresProvider*>(&provider)) return pg->matching_rows(request);
  if (auto* sb = dynamic_cast<SupabaseProvider*>(&provider)) return sb->matching_rows(request);
  throw ProviderError(ErrorKind::unsupported,
                      "Related rows can only be read from PostgreSQL and Supabase projects.");
}

std::vector<MatchOutcome> matching_rows(Provider& provider,
                                        const std::vector<MatchRequest>& requests) {
  if (auto* pg = dynamic_cast<PostgresProvider*>(&provider)) return pg->matching_rows(requests);
  std::vector<MatchOutcome> out(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    try {
      out[i].page = matching_rows(provider, requests[i]);
    } catch (const ProviderError& e) {
      // An error that refuses_one_statement rejects is rethrown and abandons the whole batch;
      // otherwise it is kept as that request's refusal and the remaining requests still run.
      if (!refuses_one_statement(e.kind())) throw;
      out[i].refusal = e;
    }
  }
  return out;
}

}  // namespace varnel::providers
