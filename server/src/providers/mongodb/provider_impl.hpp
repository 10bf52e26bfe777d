#pragma once
// The parts of MongoProvider that its files share: settings, the driver pool, and the steps
// every operation is built from.
#include <mongoc/mongoc.h>

#include <boost/json.hpp>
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

  MongoPools::Client client() { return pools.borrow(key, config, budget, policy); }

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

  // The one document `match` names, with its raw _id for the write that follows.
  std::pair<boost::json::object, Bson> find_one(mongoc_collection_t* coll,
                                                const boost::json::object& match,
                                                std::string_view verb) const;
};

}  // namespace varnel::providers
