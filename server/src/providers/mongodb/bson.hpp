#pragma once
// BSON as the MongoDB provider handles it: owned documents and driver objects, JSON requests
// turned into BSON, and the driver's errors turned into ours.
#include <mongoc/mongoc.h>

#include <boost/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace varnel::providers {

// Owns a heap bson_t (bson_t carries an alignment attribute, so no unique_ptr<bson_t>).
class Bson {
 public:
  explicit Bson(bson_t* b = nullptr) : b_(b) {}
  Bson(Bson&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  Bson& operator=(Bson&& other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }
  Bson(const Bson&) = delete;
  Bson& operator=(const Bson&) = delete;
  ~Bson() {
    if (b_ != nullptr) bson_destroy(b_);
  }
  bson_t* get() const { return b_; }

 private:
  bson_t* b_;
};

struct UriDeleter {
  void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};
struct CollectionDeleter {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
struct CursorDeleter {
  void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
struct DatabaseDeleter {
  void operator()(mongoc_database_t* d) const { mongoc_database_destroy(d); }
};
struct ClientDeleter {
  void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};

// Throws the driver's error as a ProviderError, with the secrets taken out of its text.
[[noreturn]] void throw_mongo_error(const bson_error_t& error,
                                    const std::vector<std::string>& secrets);

// A JSON value (extended JSON such as {"$oid": …} included) as BSON; a value the driver
// cannot read is refused as invalid_request.
Bson to_bson(const boost::json::value& value);

// The type's name as MongoDB's own tools write it ("objectId", "long" …), for inferred schemas.
const char* bson_type_name(bson_type_t type);

}  // namespace varnel::providers
