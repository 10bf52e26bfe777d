/*
 * Fills three test backends from the parts of a parsed JSON fixture. seed_mongodb inserts
 * documents into a MongoDB server reached by URI, seed_firestore puts typed documents and users
 * into a FakeFirestoreServer, and seed_supabase builds tables, users, buckets and stored files in
 * a FakeSupabasePlatform. The *_at helpers read optional fields and treat a missing key as empty,
 * zero or false. The object, array and count readers throw on the wrong type, while text_at and
 * flag_at fall back without error. Errors raised here carry the fixture path, such as
 * mongodb.databases.shop.orders, so a bad fixture points to its own spot.
 */
#include "fixture_seeding.hpp"

#include <mongoc/mongoc.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "core/encoding.hpp"
#include "providers/firebase_provider.hpp"

namespace varnel::fakes {
namespace json = boost::json;

namespace {

// All fixture errors go through here, so callers catch a single exception type.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// A missing part is an empty one. Copies: fixtures are small.
json::object object_at(const json::object& parent, std::string_view key, const std::string& where) {
  const json::value* v = parent.if_contains(key);
  if (v == nullptr) return {};
  // The message names the full path: where "mongodb" and key "databases" give "mongodb.databases
  // must be an object".
  if (!v->is_object()) fail(where + "." + std::string(key) + " must be an object");
  return v->get_object();
}

// Same rule as object_at, applied to arrays: an absent key gives an empty array, and any other
// type throws with the path.
json::array array_at(const json::object& parent, std::string_view key, const std::string& where) {
  const json::value* v = parent.if_contains(key);
  if (v == nullptr) return {};
  if (!v->is_array()) fail(where + "." + std::string(key) + " must be an array");
  return v->get_array();
}

// Anything but a string, including a number, reads as empty text without an error.
std::string text_at(const json::object& parent, std::string_view key) {
  const json::value* v = parent.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Only a JSON true counts; an absent key, false, or a value of another type all give false.
bool flag_at(const json::object& parent, std::string_view key) {
  const json::value* v = parent.if_contains(key);
  return v != nullptr && v->is_bool() && v->get_bool();
}

// An absent key gives 0. A float such as 3.0, a negative value, or anything over 100000 throws.
std::int64_t count_at(const json::object& parent, std::string_view key, const std::string& where) {
  const json::value* v = parent.if_contains(key);
  if (v == nullptr) return 0;
  if (!v->is_int64() || v->get_int64() < 0 || v->get_int64() > 100000)
    fail(where + "." + std::string(key) + " must be a count from 0 to 100000");
  return v->get_int64();
}

// Zero-pads n to at least width digits: padded(7, 3) is "007", while padded(1234, 3) stays "1234".
std::string padded(int n, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, n);
  return buffer;
}

using Client = std::unique_ptr<mongoc_client_t, decltype(&mongoc_client_destroy)>;
using Collection = std::unique_ptr<mongoc_collection_t, decltype(&mongoc_collection_destroy)>;
// bson_t carries an alignment attribute, so no unique_ptr<bson_t>.
struct OwnedBson {
  // May be null when JSON parsing failed, so the destructor checks before destroying.
  bson_t* doc;
  ~OwnedBson() {
    if (doc != nullptr) bson_destroy(doc);
  }
};

// Inserts each document into db.name one at a time, converting it to BSON by way of its JSON text.
void insert_documents(mongoc_client_t* client, const std::string& db, const std::string& name,
                      const json::array& documents) {
  const std::string where = "mongodb.databases." + db + "." + name;
  bson_error_t error;
  // An empty array still creates the collection explicitly, because MongoDB otherwise creates a
  // collection only on its first insert.
  if (documents.empty()) {
    mongoc_database_t* database = mongoc_client_get_database(client, db.c_str());
    mongoc_collection_t* created =
        mongoc_database_create_collection(database, name.c_str(), nullptr, &error);
    // The database handle is released before the result is checked, so the failure path does not
    // keep it.
    mongoc_database_destroy(database);
    if (created == nullptr) fail(where + ": " + error.message);
    mongoc_collection_destroy(created);
    return;
  }
  Collection collection(mongoc_client_get_collection(client, db.c_str(), name.c_str()),
                        &mongoc_collection_destroy);
  for (const json::value& document : documents) {
    if (!document.is_object()) fail(where + " holds something that is not a document");
    // The document is serialized and then reparsed by libbson, whose JSON parser also reads
    // extended JSON forms such as $oid.
    const std::string text = json::serialize(document);
    const OwnedBson bson{bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            static_cast<ssize_t>(text.size()), &error)};
    if (bson.doc == nullptr) fail(where + ": " + error.message);
    // A failed insert stops seeding with the server's message; documents inserted earlier stay in
    // place.
    if (!mongoc_collection_insert_one(collection.get(), bson.doc, nullptr, nullptr, &error))
      fail(where + ": " + error.message);
  }
}

// Converts each plain JSON field into its Firestore typed form through encode_firestore_value.
json::object typed_fields(const json::value& plain, const std::string& where) {
  if (!plain.is_object()) fail(where + " must be an object of fields");
  json::object fields;
  for (const auto& [name, value] : plain.get_object())
    fields[name] = providers::encode_firestore_value(value);
  return fields;
}

// uid is the only required field. The timestamps stay as text, read with text_at, so numeric
// values there become empty.
FakeFirestoreServer::User user_from(const json::value& entry, const std::string& where) {
  if (!entry.is_object()) fail(where + " must be an object");
  const json::object& o = entry.get_object();
  FakeFirestoreServer::User user;
  user.uid = text_at(o, "uid");
  if (user.uid.empty()) fail(where + " needs a uid");
  user.email = text_at(o, "email");
  user.display_name = text_at(o, "display_name");
  user.phone = text_at(o, "phone");
  user.verified = flag_at(o, "email_verified");
  user.disabled = flag_at(o, "disabled");
  // A providers value that is not an array throws through array_at, and every entry in it must be
  // a string.
  for (const json::value& p : array_at(o, "providers", where)) {
    if (!p.is_string()) fail(where + ".providers must hold names");
    user.providers.emplace_back(p.get_string());
  }
  user.created_ms = text_at(o, "created_at_ms");
  user.last_login_ms = text_at(o, "last_login_at_ms");
  return user;
}

}  // namespace

// The URI is parsed on its own first, so a malformed URI reports libmongoc's reason instead of
// just a null client.
void seed_mongodb(const std::string& uri, const json::object& part) {
  bson_error_t error;
  std::unique_ptr<mongoc_uri_t, decltype(&mongoc_uri_destroy)> parsed(
      mongoc_uri_new_with_error(uri.c_str(), &error), &mongoc_uri_destroy);
  if (parsed == nullptr) fail("mongodb: " + std::string(error.message));
  Client client(mongoc_client_new_from_uri(parsed.get()), &mongoc_client_destroy);
  if (client == nullptr) fail("mongodb: cannot open a client for " + uri);
  // Each database maps to an object of collections, and each collection to an array of documents.
  // Nesting errors name the path down to the collection.
  for (const auto& [db, collections] : object_at(part, "databases", "mongodb")) {
    if (!collections.is_object())
      fail("mongodb.databases." + std::string(db) + " must be an object");
    for (const auto& [name, documents] : collections.get_object()) {
      if (!documents.is_array())
        fail("mongodb.databases." + std::string(db) + "." + std::string(name) +
             " must be an array of documents");
      insert_documents(client.get(), std::string(db), std::string(name), documents.get_array());
    }
  }
}

// Deterministic post: n = 3 gives title "Post 3", views 3 and published false, since only even n
// is published.
json::object generated_post(int n) {
  return {{"title", providers::encode_firestore_value(json::value("Post " + std::to_string(n)))},
          {"views", providers::encode_firestore_value(json::value(n))},
          {"published", providers::encode_firestore_value(json::value(n % 2 == 0))}};
}

FakeFirestoreServer::User generated_user(int n) {
  constexpr std::int64_t kFirstCreatedMs = 1767225600000;  // 2026-01-01T00:00:00Z
  constexpr std::int64_t kMinuteMs = 60'000, kDayMs = 86'400'000;
  const std::string number = padded(n, 3);
  FakeFirestoreServer::User user;
  user.uid = "UidE2e" + number + "abcdefghijk";
  user.email = "user" + number + "@example.test";
  user.display_name = "E2E User " + number;
  user.providers = {"password"};
  if (n % 2 == 1) {
    user.phone = "+2547000" + padded(n, 5);
    user.providers.emplace_back("phone");
  }
  user.verified = n % 2 == 0;
  user.disabled = n % 40 == 0;
  // n is promoted to int64 before the multiplication, so 100000 users span about 69 days of
  // creation times.
  const std::int64_t created = kFirstCreatedMs + n * kMinuteMs;
  user.created_ms = std::to_string(created);
  user.last_login_ms = std::to_string(created + kDayMs);
  return user;
}

// Seeds in a fixed order: explicit documents, explicit users, then generated posts and users.
// Generated posts go to "posts" with ids post-001 and upward, so they are put after any fixture
// document that uses the same id.
void seed_firestore(FakeFirestoreServer& fake, const json::object& part) {
  for (const auto& [collection, documents] : object_at(part, "documents", "firebase")) {
    const std::string where = "firebase.documents." + std::string(collection);
    if (!documents.is_object()) fail(where + " must be an object of documents by id");
    for (const auto& [id, fields] : documents.get_object()) {
      fake.put_document(std::string(collection), std::string(id),
                        typed_fields(fields, where + "." + std::string(id)));
    }
  }
  const auto users = array_at(part, "users", "firebase");
  // The index goes into the error path, for example "firebase.users[2] needs a uid".
  for (std::size_t i = 0; i < users.size(); ++i)
    fake.add_user(user_from(users[i], "firebase.users[" + std::to_string(i) + "]"));
  const json::object generated = object_at(part, "generated", "firebase");
  const auto posts = count_at(generated, "posts", "firebase.generated");
  for (int n = 1; n <= posts; ++n)
    fake.put_document("posts", "post-" + padded(n, 3), generated_post(n));
  const auto generated_users = count_at(generated, "users", "firebase.generated");
  for (int n = 1; n <= generated_users; ++n) fake.add_user(generated_user(n));
}

// Builds tables, then users, then buckets, then stored objects, validating each part as it is
// read.
void seed_supabase(FakeSupabasePlatform& fake, const json::object& part) {
  for (const auto& [name, spec] : object_at(part, "tables", "supabase")) {
    const std::string where = "supabase.tables." + std::string(name);
    if (!spec.is_object()) fail(where + " must be an object");
    const json::object& t = spec.get_object();
    FakeSupabasePlatform::Table table;
    table.view = flag_at(t, "view");
    // Set to the name of the last column flagged primary_key, so when several are flagged, the
    // last one wins.
    std::string key_column;
    for (const json::value& c : array_at(t, "columns", where)) {
      if (!c.is_object()) fail(where + ".columns must hold objects");
      const json::object& o = c.get_object();
      FakeSupabasePlatform::Column column{text_at(o, "name"), text_at(o, "format"),
                                          flag_at(o, "primary_key"), flag_at(o, "required"),
                                          std::nullopt};
      if (column.name.empty() || column.format.empty())
        fail(where + ".columns: every column needs a name and a format");
      // A default key that is present but holds a non-string value becomes an empty-string default
      // rather than no default.
      if (o.contains("default")) column.default_value = text_at(o, "default");
      if (column.primary_key) key_column = column.name;
      table.columns.push_back(std::move(column));
    }
    for (const json::value& row : array_at(t, "rows", where)) {
      if (!row.is_object()) fail(where + ".rows must hold objects");
      // New rows take the next number after the highest integer key seeded.
      if (const json::value* key = row.get_object().if_contains(key_column);
          key != nullptr && key->is_int64() && key->get_int64() >= table.next_id) {
        table.next_id = key->get_int64() + 1;
      }
      // Rows are stored exactly as given, with no check against the declared columns.
      table.rows.push_back(row);
    }
    fake.add_table(std::string(name), std::move(table));
  }
  // Users and buckets are handed to the fake as raw JSON objects; only their shape as objects is
  // checked here.
  for (const json::value& user : array_at(part, "users", "supabase")) {
    if (!user.is_object()) fail("supabase.users must hold objects");
    fake.add_user(user.get_object());
  }
  for (const json::value& bucket : array_at(part, "buckets", "supabase")) {
    if (!bucket.is_object()) fail("supabase.buckets must hold objects");
    fake.add_bucket(bucket.get_object());
  }
  // Stored files: `text` for readable content, `base64` for anything else (a picture).
  const auto objects = array_at(part, "objects", "supabase");
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const std::string where = "supabase.objects[" + std::to_string(i) + "]";
    if (!objects[i].is_object()) fail(where + " must be an object");
    const json::object& o = objects[i].get_object();
    const std::string bucket = text_at(o, "bucket"), path = text_at(o, "path");
    if (bucket.empty() || path.empty()) fail(where + " needs a bucket and a path");
    // When base64 is present it replaces text, and when neither is given the stored file is empty.
    std::string bytes = text_at(o, "text");
    if (o.contains("base64")) {
      auto decoded = core::base64_decode(text_at(o, "base64"));
      if (!decoded) fail(where + ".base64 is not valid base64");
      bytes = std::move(*decoded);
    }
    std::string content_type = text_at(o, "content_type");
    // A missing or non-string content_type falls back to application/octet-stream.
    if (content_type.empty()) content_type = "application/octet-stream";
    fake.add_object(bucket, path, std::move(bytes), std::move(content_type));
  }
}

}  // namespace varnel::fakes
