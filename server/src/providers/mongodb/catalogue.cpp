// Collections: their names, the fields a sample of documents shows, and creating, renaming
// and dropping them.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "providers/mongodb/provider_impl.hpp"

namespace varnel::providers {
namespace {

// A name already taken is a name the request cannot use, like any other bad name.
void refuse_existing(const std::vector<std::string>& existing, std::string_view name) {
  // binary_search needs existing sorted; names() returns its list sorted.
  if (std::binary_search(existing.begin(), existing.end(), name)) {
    throw ProviderError(ErrorKind::invalid_request,
                        "Collection \"" + std::string(name) + "\" already exists");
  }
}

[[noreturn]] void bad_name(const std::string& why) {
  throw ProviderError(ErrorKind::invalid_request, why);
}

}  // namespace

// Serialises the schema as {fields: [{name, type, nullable, coverage}], sampled_documents}, fields
// in the order infer produced them.
boost::json::value to_json(const InferredSchema& schema) {
  boost::json::array fields;
  for (const auto& f : schema.fields) {
    fields.emplace_back(boost::json::object{
        {"name", f.name}, {"type", f.type}, {"nullable", f.nullable}, {"coverage", f.coverage}});
  }
  return boost::json::object{{"fields", std::move(fields)},
                             {"sampled_documents", schema.sampled_documents}};
}

// The texts name the problem; a name that is too long or holds NUL is not echoed back.
void check_collection_name(std::string_view name) {
  // Checks run in this order, so an empty or NUL-holding name gets its own message before the
  // length and character checks; kMaxBytes counts bytes, not characters.
  constexpr std::size_t kMaxBytes = 120;
  if (name.empty()) bad_name("A collection name cannot be empty.");
  if (name.find('\0') != std::string_view::npos)
    bad_name("A collection name cannot contain a NUL character.");
  if (name.size() > kMaxBytes) {
    bad_name("A collection name can be at most " + std::to_string(kMaxBytes) +
             " bytes long; this one has " + std::to_string(name.size()) + ".");
  }
  if (name.find('$') != std::string_view::npos)
    bad_name("Collection name \"" + std::string(name) + "\" cannot contain \"$\".");
  // Only the exact prefix system. is reserved; names such as systems or xsystem.a pass.
  if (name.starts_with("system.")) {
    bad_name("Collection name \"" + std::string(name) +
             "\" is reserved: names starting with \"system.\" belong to MongoDB.");
  }
}

// Turns inferred fields into column rows: the type text, which may be a union such as int |
// string, fills both data_type and udt_name, and only _id is marked as primary key.
std::vector<ColumnInfo> columns_of(const InferredSchema& schema) {
  std::vector<ColumnInfo> out;
  for (const auto& f : schema.fields) {
    ColumnInfo col;
    col.name = f.name;
    col.data_type = f.type;
    col.udt_name = f.type;
    col.nullable = f.nullable;
    col.primary_key = f.name == "_id";
    out.push_back(std::move(col));
  }
  return out;
}

MongoCollection MongoProvider::Impl::collection(const MongoPools::Client& c,
                                                std::string_view name) const {
  // The name is copied into a std::string because the driver needs NUL-terminated text and a
  // string_view need not end in one.
  return MongoCollection(
      mongoc_client_get_collection(c.get(), config.database.c_str(), std::string(name).c_str()));
}

std::vector<std::string> MongoProvider::Impl::names(const MongoPools::Client& c) const {
  std::unique_ptr<mongoc_database_t, DatabaseDeleter> db(
      mongoc_client_get_database(c.get(), config.database.c_str()));
  // The filter keeps real collections, so views are not listed, and nameOnly asks the server for
  // names alone.
  Bson opts(
      BCON_NEW("filter", "{", "type", BCON_UTF8("collection"), "}", "nameOnly", BCON_BOOL(true)));
  bson_error_t error;
  char** list = mongoc_database_get_collection_names_with_opts(db.get(), opts.get(), &error);
  if (list == nullptr) fail(error);
  std::vector<std::string> out;
  for (char** p = list; *p != nullptr; ++p) {
    if (!std::string_view(*p).starts_with("system.")) out.emplace_back(*p);
  }
  bson_strfreev(list);
  std::sort(out.begin(), out.end());
  return out;
}

void MongoProvider::Impl::require_collection(const MongoPools::Client& c,
                                             std::string_view name) const {
  // The name is checked before the server is asked, so a malformed name is invalid_request rather
  // than not_found.
  check_collection_name(name);
  auto list = names(c);
  if (!std::binary_search(list.begin(), list.end(), std::string(name))) {
    throw ProviderError(ErrorKind::not_found, "Collection not found: " + std::string(name));
  }
}

InferredSchema MongoProvider::Impl::infer(mongoc_collection_t* coll, int sample_size) const {
  // $sample draws sample_size documents at random; the statement budget caps server time through
  // maxTimeMS.
  Bson pipeline(BCON_NEW("pipeline", "[", "{", "$sample", "{", "size", BCON_INT32(sample_size), "}",
                         "}", "]"));
  Bson opts(BCON_NEW("maxTimeMS", BCON_INT64(budget.statement.count())));
  std::unique_ptr<mongoc_cursor_t, CursorDeleter> cursor(
      mongoc_collection_aggregate(coll, MONGOC_QUERY_NONE, pipeline.get(), opts.get(), nullptr));
  // Per field: how many sampled documents hold it, whether it was ever null or undefined, a count
  // per type name, and its first-seen rank.
  struct Seen {
    std::int64_t present = 0;
    bool null_seen = false;
    std::unordered_map<std::string, std::int64_t> types;
    std::size_t order = 0;
  };
  std::unordered_map<std::string, Seen> seen;
  InferredSchema schema;
  const bson_t* doc = nullptr;
  while (mongoc_cursor_next(cursor.get(), &doc)) {
    ++schema.sampled_documents;
    bson_iter_t it;
    // A document the iterator cannot open still counts toward sampled_documents, so it lowers
    // every field's coverage.
    if (!bson_iter_init(&it, doc)) continue;
    while (bson_iter_next(&it)) {
      auto [entry, inserted] = seen.try_emplace(bson_iter_key(&it));
      // order is seen.size() right after insertion, a 1-based rank of first appearance across the
      // sample.
      if (inserted) entry->second.order = seen.size();
      ++entry->second.present;
      const bson_type_t t = bson_iter_type(&it);
      if (t == BSON_TYPE_NULL || t == BSON_TYPE_UNDEFINED) entry->second.null_seen = true;
      ++entry->second.types[bson_type_name(t)];
    }
  }
  bson_error_t error;
  if (mongoc_cursor_error(cursor.get(), &error)) fail(error);
  std::vector<std::pair<std::string, Seen>> ordered(seen.begin(), seen.end());
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    // _id sorts first; the other fields keep the order in which they first appeared.
    if ((a.first == "_id") != (b.first == "_id")) return a.first == "_id";
    return a.second.order < b.second.order;
  });
  for (auto& [name, s] : ordered) {
    std::vector<std::pair<std::string, std::int64_t>> types(s.types.begin(), s.types.end());
    std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) {
      // Types run from most to least frequent, ties by name, joined with a bar: 7 int and 3 string
      // give int | string.
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string type;
    for (const auto& [t, n] : types) type += (type.empty() ? "" : " | ") + t;
    InferredField f;
    f.name = name;
    f.type = type;
    // A field is nullable if it was ever null or undefined, or absent from any sampled document.
    f.nullable = s.null_seen || s.present < schema.sampled_documents;
    // Coverage is a percentage with one decimal: present in 2 of 3 documents gives round(666.67) /
    // 10 = 66.7. With no documents sampled, seen is empty and this is never reached.
    f.coverage = std::round(static_cast<double>(s.present) * 1000.0 /
                            static_cast<double>(schema.sampled_documents)) /
                 10.0;
    schema.fields.push_back(std::move(f));
  }
  return schema;
}

std::vector<std::string> MongoProvider::collection_names() {
  auto c = impl_->client();
  return impl_->names(c);
}

std::vector<TableInfo> MongoProvider::list_tables() {
  auto c = impl_->client();
  std::vector<TableInfo> out;
  for (const auto& name : impl_->names(c)) {
    auto coll = impl_->collection(c, name);
    bson_error_t error;
    Bson opts(BCON_NEW("maxTimeMS", BCON_INT64(impl_->budget.count.count())));
    std::int64_t n = mongoc_collection_estimated_document_count(coll.get(), opts.get(), nullptr,
                                                                nullptr, &error);
    // A negative result means the count failed; the collection is still listed, with no count.
    out.push_back(
        TableInfo{name, "collection", n >= 0 ? std::optional<std::int64_t>(n) : std::nullopt});
  }
  return out;
}

InferredSchema MongoProvider::infer_schema(std::string_view collection, int sample_size) {
  auto c = impl_->client();
  // Confirms the collection exists before sampling; sample_listed skips this for names already
  // taken from the listing.
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  return impl_->infer(coll.get(), sample_size);
}

InferredSchema MongoProvider::sample_listed(std::string_view collection, int sample_size) {
  auto c = impl_->client();
  auto coll = impl_->collection(c, collection);
  return impl_->infer(coll.get(), sample_size);
}

std::vector<ColumnInfo> MongoProvider::columns(std::string_view collection) {
  // Samples with infer_schema's default size and keeps only what a column row holds.
  return columns_of(infer_schema(collection));
}

void MongoProvider::create_collection(std::string_view name, const boost::json::object& options) {
  check_collection_name(name);
  auto c = impl_->client();
  // Checked against the current names so an existing collection is refused as invalid_request
  // before the server is asked.
  refuse_existing(impl_->names(c), name);
  std::unique_ptr<mongoc_database_t, DatabaseDeleter> db(
      mongoc_client_get_database(c.get(), impl_->config.database.c_str()));
  // The options are converted even when empty, so a document the driver cannot read is refused
  // first; an empty object is then passed as no options.
  const Bson opts = to_bson(options);
  bson_error_t error;
  mongoc_collection_t* created = mongoc_database_create_collection(
      db.get(), std::string(name).c_str(), options.empty() ? nullptr : opts.get(), &error);
  if (created == nullptr) impl_->fail(error);
  // Only the creation matters, so the new collection's handle is released at once.
  mongoc_collection_destroy(created);
}

void MongoProvider::drop_collection(std::string_view name) {
  auto c = impl_->client();
  impl_->require_collection(c, name);
  auto coll = impl_->collection(c, name);
  bson_error_t error;
  if (!mongoc_collection_drop_with_opts(coll.get(), nullptr, &error)) impl_->fail(error);
}

void MongoProvider::rename_collection(std::string_view from, std::string_view to) {
  check_collection_name(to);
  auto c = impl_->client();
  impl_->require_collection(c, from);
  refuse_existing(impl_->names(c), to);
  auto coll = impl_->collection(c, from);
  bson_error_t error;
  // The rename stays in the same database, and dropTarget false keeps the server from replacing an
  // existing collection.
  if (!mongoc_collection_rename_with_opts(coll.get(), impl_->config.database.c_str(),
                                          std::string(to).c_str(), false, nullptr, &error)) {
    impl_->fail(error);
  }
}

}  // namespace varnel::providers
