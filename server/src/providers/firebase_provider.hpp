#pragma once
// Firebase: a service account signs a JWT (RS256), trades it for an OAuth access token, and
// the token opens Firestore REST v1 and Identity Toolkit v1. Every address is taken from
// FirebaseEndpoints, never from the service account, so a pasted account cannot point the
// server somewhere else.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http_client.hpp"
#include "providers/config.hpp"
#include "providers/pool.hpp"
#include "providers/provider.hpp"
#include "providers/provider_hub.hpp"

namespace varnel::providers {

// The signed assertion of the JWT-bearer grant. `now` is seconds since the epoch.
std::string sign_service_account_jwt(const ServiceAccount& account, std::string_view audience,
                                     std::string_view scope, std::int64_t now);

// Firestore's typed values ↔ plain JSON (integerValue → number or exact text, timestampValue →
// ISO text, referenceValue → path text, geoPointValue → {latitude, longitude}, bytesValue →
// base64 text, mapValue → object, arrayValue → array).
boost::json::value decode_firestore_value(const boost::json::value& typed);
boost::json::object encode_firestore_value(const boost::json::value& plain);

// Collection and document ids from a request: non-empty, no "/", not "." or "..", not
// "__…__", at most 1,500 bytes. Throws ProviderError(invalid_request).
void check_firestore_id(std::string_view id, std::string_view what);

using HttpResult = core::HttpResponse;

// Shared by every Firebase provider of a hub: reused HTTPS connections and the token cache.
class FirebaseShared {
 public:
  FirebaseShared(FirebaseEndpoints endpoints, TimeBudget budget, PoolLimits limits);
  ~FirebaseShared();

  const FirebaseEndpoints& endpoints() const { return endpoints_; }
  const TimeBudget& budget() const { return budget_; }

  // A cached access token for the account, minted when missing or about to expire.
  std::string access_token(const ServiceAccount& account);
  void forget_token(const ServiceAccount& account);

  // One HTTP exchange. Transport failures throw ProviderError; HTTP statuses are returned.
  HttpResult send(std::string_view method, const std::string& url, const std::string& bearer,
                  const std::string& body, std::string_view content_type = "application/json");

 private:
  FirebaseEndpoints endpoints_;
  TimeBudget budget_;
  std::unique_ptr<ConnectionPool<core::HttpClient>> clients_;
  std::mutex tokens_mutex_;
  struct Token {
    std::string value;
    std::chrono::steady_clock::time_point expires;
  };
  std::map<std::string, Token> tokens_;
};

struct FirestoreDatabase {
  std::string id;
  std::string name;
  std::string type;
  std::string location;
  std::string concurrency_mode;
};

struct DocumentsPage {
  boost::json::array data;          // documents: __id first, then the fields
  std::vector<std::string> fields;  // __id, then field names in first-seen order
  std::int64_t count = 0;
  std::string next_page_token;  // empty on the last page
};

class FirebaseProvider final : public Provider {
 public:
  FirebaseProvider(FirebaseConfig config, FirebaseShared& shared);
  ~FirebaseProvider() override;

  Engine engine() const override { return Engine::firebase; }
  ConnectionCheck test_connection() override;
  std::vector<std::string> list_databases() override;
  std::vector<TableInfo> list_tables() override;  // collections of the configured database
  std::vector<ColumnInfo> columns(std::string_view collection) override;
  // Ordered by document name, or by a field (documents without it are left out, as Firestore
  // orders). A search scans at most 2,000 documents in the server and filters them here;
  // `count_is_estimate` says when the scan stopped early.
  RowsPage rows(const RowsRequest& request) override;
  // `__id` chooses the document id; other keys starting with "__" are dropped.
  boost::json::object insert_row(std::string_view collection,
                                 const boost::json::object& document) override;
  boost::json::object update_row(std::string_view collection, const boost::json::object& match,
                                 const boost::json::object& values) override;
  boost::json::object delete_row(std::string_view collection,
                                 const boost::json::object& match) override;
  boost::json::object run_sql(std::string_view text) override;  // not available: success false
  Stats stats() override;
  std::vector<ForeignKey> foreign_keys() override { return {}; }  // documents hold no keys
  // Every root collection (at most 50): its sampled string fields and document ids through the
  // same scan a table search does (Firestore has no substring query of its own).
  TextSearchResult search_text(const TextSearch& search, Cancellation& cancel) override;

  // The stored (or default) database and the Firebase project the calls go to.
  const std::string& database_id() const;
  const std::string& project_id() const;

  // The Firebase-only operations. `database` empty means the configured one.
  std::vector<FirestoreDatabase> databases();
  std::vector<std::string> collection_ids(std::string_view database = {});
  std::int64_t count_documents(std::string_view collection, std::string_view database = {});
  DocumentsPage fetch_documents(std::string_view collection, int limit, std::string_view page_token,
                                std::string_view database = {});
  struct Field {
    std::string name;
    std::string type;
    bool nullable = false;
    double coverage = 0;
  };
  std::vector<Field> infer_schema(std::string_view collection, std::int64_t& sampled,
                                  std::string_view database = {}, int sample_size = 100);
  // The columns `sample_size` documents show, `__id` (the key) first.
  std::vector<ColumnInfo> sampled_columns(std::string_view collection, int sample_size,
                                          std::string_view database = {});
  // A page of users; `next_page_token` only when another user follows.
  boost::json::object list_auth_users(std::string_view page_token, int max_results);
  std::int64_t auth_user_count();
  boost::json::object create_auth_user(std::string_view email, std::string_view password,
                                       std::string_view display_name);
  boost::json::object create_document(std::string_view collection, const boost::json::object& data,
                                      std::string_view database = {});
  // A document of already typed Firestore values; `document_id` empty: an automatic id.
  boost::json::object create_typed_document(std::string_view collection,
                                            std::string_view document_id,
                                            boost::json::object typed_fields,
                                            std::string_view database = {});

 private:
  boost::json::object auth_users_page(std::string_view page_token, int max_results);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::providers
