/*
 * Reads a Firebase project's Firestore layout for the schema cache and the live statistics.
 * firestore_collections lists one database's collection ids and counts documents in the first
 * `counted` of them, kFirestoreRequestsInFlight requests at a time. firebase_overview runs it for
 * every database and totals the stored one, and firebase_schema adds sampled columns for each
 * stored collection. The live actions build their answers with collections_json and
 * firebase_stats_json, and the cache is built with them too. Each worker checks one shared
 * steady-clock deadline before its request, so a slow project fails as a time-out and not as a
 * hang.
 */
#include "functions/explorer/firebase_schema.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/parallel_for.hpp"
#include "functions/explorer/schema_sync.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using providers::ErrorKind;
using providers::ProviderError;

// Documents sampled per collection for the cached columns.
constexpr int kCachedColumnSample = 25;

// The check runs before a request, not during it, so a request that starts just before the
// deadline may still finish after it.
void check_deadline(std::chrono::steady_clock::time_point deadline) {
  if (std::chrono::steady_clock::now() > deadline) {
    throw ProviderError(ErrorKind::timeout, "Reading the schema took too long; try again.");
  }
}

// Users of the project's sign-in; a project whose Identity Toolkit cannot be read (not enabled,
// or the account lacks the right) has none to show, which is no reason to fail the rest.
std::int64_t readable_user_count(providers::FirebaseProvider& provider) {
  try {
    return provider.auth_user_count();
  } catch (const ProviderError& e) {
    // Only permission and not_found become zero users, logged at info level; a time-out or any
    // other kind still fails the whole overview.
    if (e.kind() != ErrorKind::permission && e.kind() != ErrorKind::not_found) throw;
    spdlog::info("firebase project {}: auth users not readable: {}", provider.project_id(),
                 e.what());
    return 0;
  }
}

}  // namespace

std::vector<FirestoreCollection> firestore_collections(
    providers::FirebaseProvider& provider, std::string_view database, std::size_t counted,
    std::chrono::steady_clock::time_point deadline) {
  std::vector<FirestoreCollection> out;
  // Each entry starts with no count. Only indexes below `counted` get one, so with counted 100 and
  // 250 collections, the last 150 stay null.
  for (auto& name : provider.collection_ids(database)) out.push_back({std::move(name), {}});
  // Each worker writes only its own out[i], and out is built in full before parallel_for starts
  // and is never resized, so the workers share no slot.
  core::parallel_for(std::min(counted, out.size()), kFirestoreRequestsInFlight, [&](std::size_t i) {
    check_deadline(deadline);
    out[i].doc_count = provider.count_documents(out[i].name, database);
  });
  return out;
}

FirebaseOverview firebase_overview(providers::FirebaseProvider& provider,
                                   std::chrono::steady_clock::time_point deadline) {
  FirebaseOverview overview;
  overview.firebase_project_id = provider.project_id();
  overview.database_id = provider.database_id();
  for (const auto& db : provider.databases()) overview.databases.push_back(db.id);
  // The stored database goes in front when databases() does not list it, so the at() lookups below
  // always find its entry.
  if (std::find(overview.databases.begin(), overview.databases.end(), overview.database_id) ==
      overview.databases.end()) {
    overview.databases.insert(overview.databases.begin(), overview.database_id);
  }
  for (const auto& db : overview.databases) {
    check_deadline(deadline);
    overview.collections_by_database[db] =
        firestore_collections(provider, db, static_cast<std::size_t>(-1), deadline);
  }
  const auto& stored = overview.collections_by_database.at(overview.database_id);
  overview.collection_count = static_cast<std::int64_t>(stored.size());
  // value_or(0) only unwraps the optional; every collection was counted above.
  for (const auto& c : stored) overview.total_documents += c.doc_count.value_or(0);
  overview.auth_user_count = readable_user_count(provider);
  return overview;
}

json::array collections_json(const std::vector<FirestoreCollection>& collections) {
  json::array out;
  for (const auto& c : collections) {
    out.emplace_back(json::object{
        {"name", c.name}, {"doc_count", c.doc_count ? json::value(*c.doc_count) : nullptr}});
  }
  return out;
}

json::object firebase_stats_json(const FirebaseOverview& overview) {
  json::array databases;
  for (const auto& id : overview.databases) databases.emplace_back(id);
  return {{"collection_count", overview.collection_count},
          {"total_documents", overview.total_documents},
          {"auth_user_count", overview.auth_user_count},
          {"databases", std::move(databases)},
          {"database_id", overview.database_id},
          {"firebase_project_id", overview.firebase_project_id}};
}

json::object firebase_schema(providers::FirebaseProvider& provider,
                             std::chrono::steady_clock::time_point deadline) {
  const FirebaseOverview overview = firebase_overview(provider, deadline);
  const auto& stored = overview.collections_by_database.at(overview.database_id);

  // Sized before the workers start, one slot per collection of the stored database, so the names
  // and their columns stay in the same order.
  std::vector<json::array> columns(stored.size());
  core::parallel_for(stored.size(), kFirestoreRequestsInFlight, [&](std::size_t i) {
    check_deadline(deadline);
    for (const auto& c : provider.sampled_columns(stored[i].name, kCachedColumnSample)) {
      columns[i].push_back(cached_column(providers::Engine::firebase, c));
    }
  });

  json::array tables;
  json::object columns_by_table;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    tables.emplace_back(stored[i].name);
    columns_by_table[stored[i].name] = std::move(columns[i]);
  }
  json::object by_database;
  // The std::map gives the databases in id order, not in the order that databases() returned them.
  for (const auto& [db, list] : overview.collections_by_database) {
    by_database[db] = collections_json(list);
  }
  json::object schema = firebase_stats_json(overview);
  schema["tables"] = std::move(tables);
  schema["collections"] = collections_json(stored);
  schema["collectionsByDatabase"] = std::move(by_database);
  schema["columnsByTable"] = std::move(columns_by_table);
  schema["table_count"] = overview.collection_count;
  schema["view_count"] = 0;
  return schema;
}

}  // namespace varnel::functions::proxy
