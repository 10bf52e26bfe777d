#pragma once
// What a Firebase project holds: its Firestore databases, the collections of each with their
// document counts, and its number of sign-in users. The schema cache, the project's statistics
// and the collection list are built from it. Counts run side by side, a few requests at a time,
// so hundreds of collections fit the time budget.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "providers/firebase_provider.hpp"

namespace varnel::functions::proxy {

// Count requests in flight at once for one call.
inline constexpr std::size_t kFirestoreRequestsInFlight = 8;

struct FirestoreCollection {
  std::string name;
  std::optional<std::int64_t> doc_count;  // empty: not counted
};

// The collections of `database` (empty: the stored one), the first `counted` of them with their
// document counts. Past `deadline` the call fails as a time-out.
std::vector<FirestoreCollection> firestore_collections(
    providers::FirebaseProvider& provider, std::string_view database, std::size_t counted,
    std::chrono::steady_clock::time_point deadline);

struct FirebaseOverview {
  std::string firebase_project_id;
  std::string database_id;             // the stored (or default) database
  std::vector<std::string> databases;  // ids, the stored one included
  std::map<std::string, std::vector<FirestoreCollection>> collections_by_database;
  // Of the stored database, as the explorer lists it.
  std::int64_t collection_count = 0;
  std::int64_t total_documents = 0;
  std::int64_t auth_user_count = 0;
};

FirebaseOverview firebase_overview(providers::FirebaseProvider& provider,
                                   std::chrono::steady_clock::time_point deadline);

// {collection_count, total_documents, auth_user_count, databases, database_id,
//  firebase_project_id}
boost::json::object firebase_stats_json(const FirebaseOverview& overview);

// [{name, doc_count}] with null for a collection that was not counted.
boost::json::array collections_json(const std::vector<FirestoreCollection>& collections);

// The schema cache of a Firebase project: the statistics above plus `tables` (collection names
// of the stored database), `collections`, `collectionsByDatabase`, `table_count`, `view_count`
// and `columnsByTable` from a small sample of each collection.
boost::json::object firebase_schema(providers::FirebaseProvider& provider,
                                    std::chrono::steady_clock::time_point deadline);

}  // namespace varnel::functions::proxy
