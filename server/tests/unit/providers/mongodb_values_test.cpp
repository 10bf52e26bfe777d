#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include "providers/errors.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::providers {
namespace {

TEST(BsonToJson, FlattensTypesJsonCannotHold) {
  bson_t* doc = bson_new();
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, "65f1c0ffee0000000000abcd");
  BSON_APPEND_OID(doc, "_id", &oid);
  BSON_APPEND_UTF8(doc, "name", "Ann Åström");
  BSON_APPEND_INT32(doc, "age", 41);
  BSON_APPEND_INT64(doc, "small", 42);
  BSON_APPEND_INT64(doc, "huge", 9007199254740993LL);
  BSON_APPEND_DOUBLE(doc, "rating", 4.5);
  BSON_APPEND_BOOL(doc, "vip", true);
  BSON_APPEND_NULL(doc, "note");
  BSON_APPEND_DATE_TIME(doc, "joined", 1714557600123LL);
  BSON_APPEND_DATE_TIME(doc, "old", -1000LL);
  const uint8_t bytes[] = {1, 2};
  BSON_APPEND_BINARY(doc, "photo", BSON_SUBTYPE_BINARY, bytes, 2);
  bson_decimal128_t dec;
  bson_decimal128_from_string("12345678901234567890.5", &dec);
  BSON_APPEND_DECIMAL128(doc, "price", &dec);
  bson_decimal128_from_string("2.5", &dec);
  BSON_APPEND_DECIMAL128(doc, "small_price", &dec);
  BSON_APPEND_REGEX(doc, "pattern", "^a", "i");
  bson_t child;
  BSON_APPEND_DOCUMENT_BEGIN(doc, "address", &child);
  BSON_APPEND_UTF8(&child, "city", "Stockholm");
  bson_append_document_end(doc, &child);
  BSON_APPEND_ARRAY_BEGIN(doc, "tags", &child);
  BSON_APPEND_UTF8(&child, "0", "a");
  BSON_APPEND_INT32(&child, "1", 2);
  bson_append_array_end(doc, &child);

  auto json = bson_to_json(doc).as_object();
  bson_destroy(doc);
  EXPECT_EQ(json.at("_id"), "65f1c0ffee0000000000abcd");  // never {"$oid": …}
  EXPECT_EQ(json.at("name"), "Ann Åström");
  EXPECT_EQ(json.at("age"), 41);
  EXPECT_EQ(json.at("small"), 42);
  EXPECT_EQ(json.at("huge"), "9007199254740993");
  EXPECT_EQ(json.at("rating"), 4.5);
  EXPECT_EQ(json.at("vip"), true);
  EXPECT_TRUE(json.at("note").is_null());
  EXPECT_EQ(json.at("joined"), "2024-05-01T10:00:00.123Z");
  EXPECT_EQ(json.at("old"), "1969-12-31T23:59:59.000Z");
  EXPECT_EQ(json.at("photo"), "AQI=");
  EXPECT_EQ(json.at("price"), "12345678901234567890.5");
  EXPECT_EQ(json.at("small_price"), 2.5);
  EXPECT_EQ(json.at("pattern"), "/^a/i");
  EXPECT_EQ(json.at("address"), boost::json::parse(R"({"city":"Stockholm"})"));
  EXPECT_EQ(json.at("tags"), boost::json::parse(R"(["a",2])"));
  EXPECT_EQ(json.begin()->key(), "_id");
}

TEST(CollectionNames, RefusesNamesTheServerWouldMisread) {
  for (std::string ok : {"orders", "Orders 2024", "a.b", "ünï"})
    EXPECT_NO_THROW(check_collection_name(ok)) << ok;
  const std::vector<std::string> bad = {
      "", "$cmd", "a$b", "system.users", std::string("a\0b", 3), std::string(121, 'x')};
  for (const auto& name : bad) EXPECT_THROW(check_collection_name(name), ProviderError) << name;
}

TEST(MongoErrors, MapsDriverDomainsAndServerCodes) {
  struct Case {
    unsigned domain, code;
    std::string message;
    ErrorKind kind;
  };
  const Case cases[] = {
      {MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "Authentication failed.",
       ErrorKind::auth_failed},
      {MONGOC_ERROR_SERVER, 18, "Authentication failed.", ErrorKind::auth_failed},
      {MONGOC_ERROR_SERVER, 13, "not authorized on shop to execute command", ErrorKind::permission},
      {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
       "No suitable servers found: [connection refused calling hello on '127.0.0.1:1']",
       ErrorKind::refused},
      {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
       "No suitable servers found: [Failed to resolve 'nohost.invalid']", ErrorKind::unknown_host},
      {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
       "No suitable servers found: `serverSelectionTimeoutMS` expired: [Failed to connect to "
       "target host: 127.0.0.1:1]",
       ErrorKind::refused},
      {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
       "No suitable servers found: `serverSelectionTimeoutMS` expired: [socket timeout calling "
       "hello on 'h:27017']",
       ErrorKind::timeout},
      {MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
       "No suitable servers found (`serverSelectionTryOnce` set): [TLS handshake failed: "
       "certificate verify failed]",
       ErrorKind::tls},
      {MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_NAME_RESOLUTION, "Failed to look up SRV record",
       ErrorKind::unknown_host},
      {MONGOC_ERROR_SERVER, 50, "operation exceeded time limit", ErrorKind::timeout},
      {MONGOC_ERROR_SERVER, 48, "Collection already exists. NS: shop.orders", ErrorKind::conflict},
      {MONGOC_ERROR_SERVER, 11000, "E11000 duplicate key error", ErrorKind::conflict},
      {MONGOC_ERROR_SERVER, 26, "ns not found", ErrorKind::not_found},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_mongo_error(c.domain, c.code, c.message, {}).kind(), c.kind) << c.message;
  }
  auto scrubbed =
      map_mongo_error(MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
                      "No suitable servers found for mongodb://u:hunter22@h/db", {"hunter22"});
  EXPECT_EQ(std::string(scrubbed.what()).find("hunter22"), std::string::npos);
}

}  // namespace
}  // namespace varnel::providers
