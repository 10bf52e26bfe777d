#pragma once
// MongoDB through libmongoc. Collections stand in for tables, top-level fields for columns
// (inferred from a sample of documents), and documents for rows.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "providers/config.hpp"
#include "providers/mongodb/checked_stream.hpp"
#include "providers/network_guard.hpp"
#include "providers/pool.hpp"
#include "providers/provider.hpp"

typedef struct _mongoc_client_pool_t mongoc_client_pool_t;
typedef struct _mongoc_client_t mongoc_client_t;
typedef struct _bson_t bson_t;

namespace varnel::providers {

// The driver pools connections itself; this keeps one driver pool per key, closes those idle
// past the time-out and bounds how many exist.
class MongoPools {
 public:
  explicit MongoPools(PoolLimits limits);
  ~MongoPools();
  MongoPools(const MongoPools&) = delete;
  MongoPools& operator=(const MongoPools&) = delete;

  class Client {
   public:
    Client(MongoPools* owner, std::string key, mongoc_client_pool_t* pool, mongoc_client_t* client)
        : owner_(owner), key_(std::move(key)), pool_(pool), client_(client) {}
    Client(Client&& other) noexcept;
    Client& operator=(Client&&) = delete;
    ~Client();
    mongoc_client_t* get() const { return client_; }

   private:
    MongoPools* owner_;
    std::string key_;
    mongoc_client_pool_t* pool_;
    mongoc_client_t* client_;
  };

  Client borrow(const std::string& key, const MongoConfig& config, const TimeBudget& budget,
                const NetworkPolicy& policy);
  void sweep();
  std::size_t size() const;

 private:
  struct Entry {
    mongoc_client_pool_t* pool = nullptr;
    std::unique_ptr<StreamGuard> guard;  // every connection of the pool passes it
    std::size_t in_use = 0;
    std::chrono::steady_clock::time_point last_used;
    bool checked = false;  // the servers it reached passed the network policy
  };
  void give_back(const std::string& key, mongoc_client_pool_t* pool, mongoc_client_t* client);
  static void close(std::vector<Entry>& entries);

  PoolLimits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

struct InferredField {
  std::string name;
  std::string type;  // BSON type names seen, most frequent first, joined " | "
  bool nullable = false;
  double coverage = 0;  // share of sampled documents holding the field, 0–100
};

struct InferredSchema {
  std::vector<InferredField> fields;
  std::int64_t sampled_documents = 0;
};

// {fields: [{name, type, nullable, coverage}], sampled_documents}
boost::json::value to_json(const InferredSchema& schema);

class MongoProvider final : public Provider {
 public:
  MongoProvider(MongoConfig config, MongoPools& pools, std::string pool_key, NetworkPolicy policy,
                TimeBudget budget);
  ~MongoProvider() override;

  Engine engine() const override { return Engine::mongodb; }
  ConnectionCheck test_connection() override;
  std::vector<std::string> list_databases() override;  // without admin, local and config
  std::vector<TableInfo> list_tables() override;
  std::vector<ColumnInfo> columns(std::string_view collection) override;
  RowsPage rows(const RowsRequest& request) override;
  boost::json::object insert_row(std::string_view collection,
                                 const boost::json::object& document) override;
  boost::json::object update_row(std::string_view collection, const boost::json::object& match,
                                 const boost::json::object& values) override;
  boost::json::object delete_row(std::string_view collection,
                                 const boost::json::object& match) override;
  // The text is a JSON command document run on the project's database ({"ping": 1}).
  boost::json::object run_sql(std::string_view text) override;
  Stats stats() override;
  std::vector<ForeignKey> foreign_keys() override { return {}; }  // documents hold no keys
  TextSearchResult search_text(const TextSearch& search, Cancellation& cancel) override;

  // The document `row` (as rows() answers it) names by its _id, as relaxed extended JSON:
  // insert_row takes it back with its ObjectIds, dates and binary values, which the plain
  // answer form turns into text. For the archive kept before a delete.
  boost::json::object restorable_document(std::string_view collection,
                                          const boost::json::object& row);

  std::vector<std::string> collection_names();
  InferredSchema infer_schema(std::string_view collection, int sample_size = 100);
  // As infer_schema, for a name just read from collection_names(): no catalogue check.
  InferredSchema sample_listed(std::string_view collection, int sample_size);
  // `options` go into the create command as they are (e.g. a `validator`); empty for none.
  void create_collection(std::string_view name, const boost::json::object& options = {});
  void drop_collection(std::string_view name);
  void rename_collection(std::string_view from, std::string_view to);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// BSON → JSON as answers use it: ObjectId → 24-hex text, dates → ISO text, Int64 and
// Decimal128 → number or exact text, binary → base64.
boost::json::value bson_to_json(const bson_t* document);

// Checks a collection name from a request (non-empty, at most 120 bytes, no "$" or NUL, not
// "system.*"); throws ProviderError(invalid_request) with a text naming the problem.
void check_collection_name(std::string_view name);

// The columns a sample shows: each field with its types; _id is the key.
std::vector<ColumnInfo> columns_of(const InferredSchema& schema);

}  // namespace varnel::providers
