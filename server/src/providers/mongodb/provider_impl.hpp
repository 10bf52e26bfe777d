#pragma once
// The parts of MongoProvider that its files share: settings, the driver pool, and the steps
// every operation is built from.
#include <mongoc/mongoc.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/mongodb/bson.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::providers {

using MongoCollection = std::unique_ptr<mongoc_collection_t, CollectionDeleter>;

struct MongoProvider::Impl {
  MongoConfig config;
  MongoPools& pools;
  std::string key;
  NetworkPolicy policy;
  TimeBudget budget;
  std::vector<std::string> secrets;

  // When the current operation began: the driver reports a closed connection and a socket
  // time-out with the same text, and only the time taken tells them apart.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  MongoPools::Client client() {
    started = std::chrono::steady_clock::now();
    return pools.borrow(key, config, budget, policy);
  }

  // The driver's error as ours, secrets taken out.
  ProviderError mapped(const bson_error_t& error) const;
  [[noreturn]] void fail(const bson_error_t& error) const { throw mapped(error); }

  MongoCollection collection(const MongoPools::Client& c, std::string_view name) const;

  // ---- catalogue

  // The database's collections, sorted, without system.*.
  std::vector<std::string> names(const MongoPools::Client& c) const;

  // The collection must exist (catalogue check) before it is read or written.
  void require_collection(const MongoPools::Client& c, std::string_view name) const;

  InferredSchema infer(mongoc_collection_t* coll, int sample_size) const;

  // ---- documents

  std::vector<boost::json::object> find(mongoc_collection_t* coll, const bson_t* filter,
                                        const bson_t* opts) const;

  // The one document `match` names, as stored.
  Bson find_one_stored(mongoc_collection_t* coll, const boost::json::object& match,
                       std::string_view verb) const;
  // The same as an answer row, with its raw _id for the write that follows.
  std::pair<boost::json::object, Bson> find_one(mongoc_collection_t* coll,
                                                const boost::json::object& match,
                                                std::string_view verb) const;
};

}  // namespace varnel::providers
