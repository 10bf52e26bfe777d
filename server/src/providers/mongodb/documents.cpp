// Documents: pages with search and order, and writes that touch exactly one document.
#include <algorithm>

#include "providers/mongodb/filters.hpp"
#include "providers/mongodb/provider_impl.hpp"
#include "providers/row_rules.hpp"

namespace varnel::providers {

// Drains the cursor into JSON objects. A cursor error after some documents have arrived throws
// through fail, and the partial rows are dropped. opts may be null, as in the rereads after
// writes.
std::vector<boost::json::object> MongoProvider::Impl::find(mongoc_collection_t* coll,
                                                           const bson_t* filter,
                                                           const bson_t* opts) const {
  std::unique_ptr<mongoc_cursor_t, CursorDeleter> cursor(
      mongoc_collection_find_with_opts(coll, filter, opts, nullptr));
  std::vector<boost::json::object> out;
  const bson_t* doc = nullptr;
  while (mongoc_cursor_next(cursor.get(), &doc)) out.push_back(bson_to_json(doc).as_object());
  bson_error_t error;
  if (mongoc_cursor_error(cursor.get(), &error)) fail(error);
  return out;
}

Bson MongoProvider::Impl::find_one_stored(mongoc_collection_t* coll,
                                          const boost::json::object& match,
                                          std::string_view verb) const {
  Bson filter = to_bson(match_filter(match));
  // A limit of 2 is enough for require_one to tell none, one and more than one apart. maxTimeMS
  // bounds the lookup by the statement budget.
  Bson opts(BCON_NEW("limit", BCON_INT64(2), "maxTimeMS", BCON_INT64(budget.statement.count())));
  std::unique_ptr<mongoc_cursor_t, CursorDeleter> cursor(
      mongoc_collection_find_with_opts(coll, filter.get(), opts.get(), nullptr));
  std::vector<Bson> docs;
  const bson_t* doc = nullptr;
  while (mongoc_cursor_next(cursor.get(), &doc)) docs.emplace_back(bson_copy(doc));
  bson_error_t error;
  if (mongoc_cursor_error(cursor.get(), &error)) fail(error);
  // docs[0] is read only after require_one returns, given a count of 0, 1 or 2.
  require_one(docs.size(), match, verb, "documents");
  return std::move(docs[0]);
}

std::pair<boost::json::object, Bson> MongoProvider::Impl::find_one(mongoc_collection_t* coll,
                                                                   const boost::json::object& match,
                                                                   std::string_view verb) const {
  Bson stored = find_one_stored(coll, match, verb);
  bson_iter_t it;
  Bson by_id(bson_new());
  // The raw _id element is appended with its BSON type intact, ObjectId or string, so the
  // following write targets exactly the document found, even when match named it by other fields
  // or by the two-form _id filter.
  if (bson_iter_init_find(&it, stored.get(), "_id")) bson_append_iter(by_id.get(), "_id", 3, &it);
  return {bson_to_json(stored.get()).as_object(), std::move(by_id)};
}

// The row is returned unchanged when it has no _id or when the stored copy can't be rendered or
// parsed. Otherwise the stored document comes back in relaxed extended JSON, which keeps types
// such as ObjectId as {"$oid": ...}.
boost::json::object MongoProvider::restorable_document(std::string_view collection,
                                                       const boost::json::object& row) {
  const auto* id = row.if_contains("_id");
  if (id == nullptr) return row;
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  const Bson stored = impl_->find_one_stored(coll.get(), {{"_id", *id}}, "archived");
  std::size_t length = 0;
  std::unique_ptr<char, decltype(&bson_free)> text(
      bson_as_relaxed_extended_json(stored.get(), &length), &bson_free);
  if (text == nullptr) return row;
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(std::string_view(text.get(), length), ec);
  return !ec && parsed.is_object() ? parsed.as_object() : row;
}

// Search uses the requested columns, or else field names inferred from a 100-document sample.
// Sorting adds _id as a tie-breaker so skip and limit cut stable pages. For example, order_by
// "name" descending gives {name: -1, _id: 1}, while order_by "_id" keeps just its requested
// direction.
RowsPage MongoProvider::rows(const RowsRequest& request) {
  const Paging paging = check_paging(request);
  auto c = impl_->client();
  impl_->require_collection(c, request.table);
  auto coll = impl_->collection(c, request.table);
  boost::json::object filter;
  if (!request.search.empty()) {
    std::vector<std::string> fields = request.search_columns;
    if (fields.empty()) {
      for (const auto& f : impl_->infer(coll.get(), 100).fields) fields.push_back(f.name);
    }
    filter = search_filter(fields, request.search);
  }
  boost::json::object sort;
  if (!request.order_by.empty()) {
    check_field_name(request.order_by);
    sort[request.order_by] = paging.descending ? -1 : 1;
  }
  if (request.order_by != "_id") sort["_id"] = 1;
  boost::json::object opts{{"sort", sort},
                           {"skip", paging.offset},
                           {"limit", paging.limit},
                           {"maxTimeMS", impl_->budget.statement.count()}};
  Bson filter_bson = to_bson(filter);
  Bson opts_bson = to_bson(opts);
  RowsPage page;
  // Columns are listed in order of first appearance across the page's documents, using a linear
  // search.
  std::vector<std::string> seen;
  for (auto& doc : impl_->find(coll.get(), filter_bson.get(), opts_bson.get())) {
    for (const auto& [k, v] : doc) {
      if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.emplace_back(k);
    }
    page.rows.emplace_back(std::move(doc));
  }
  page.columns = seen;
  const auto got = static_cast<std::int64_t>(page.rows.size());
  // No count query is run when none was asked for or when page_tells_total says the page settles
  // the total; for example, offset 40 with 7 rows gives 47.
  if (!request.with_count || page_tells_total(paging, got)) {
    page.count = paging.offset + got;
    return page;
  }
  Bson count_opts(BCON_NEW("maxTimeMS", BCON_INT64(impl_->budget.count.count())));
  bson_error_t error;
  std::int64_t n = mongoc_collection_count_documents(coll.get(), filter_bson.get(),
                                                     count_opts.get(), nullptr, nullptr, &error);
  if (n >= 0) {
    page.count = n;
    return page;
  }
  // Only a count time-out falls back to the server's estimated collection count, which ignores the
  // filter. estimate_at_least adjusts that figure against the page, and the result is flagged as
  // an estimate; any other error is thrown.
  auto mapped = impl_->mapped(error);
  if (mapped.kind() != ErrorKind::timeout) throw mapped;
  Bson est_opts(BCON_NEW("maxTimeMS", BCON_INT64(impl_->budget.count.count())));
  std::int64_t estimate = mongoc_collection_estimated_document_count(coll.get(), est_opts.get(),
                                                                     nullptr, nullptr, &error);
  page.count = estimate_at_least(estimate, paging, got);
  page.count_is_estimate = true;
  return page;
}

boost::json::object MongoProvider::insert_row(std::string_view collection,
                                              const boost::json::object& document) {
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  Bson body = to_bson(document);
  Bson doc(bson_new());
  bson_iter_t it;
  // Without an _id, a fresh ObjectId is placed first and the body is appended after it, so the new
  // document can be read back by that _id.
  if (!bson_iter_init_find(&it, body.get(), "_id")) {
    bson_oid_t oid;
    bson_oid_init(&oid, nullptr);
    BSON_APPEND_OID(doc.get(), "_id", &oid);
  }
  bson_concat(doc.get(), body.get());
  bson_error_t error;
  if (!mongoc_collection_insert_one(coll.get(), doc.get(), nullptr, nullptr, &error))
    impl_->fail(error);
  Bson filter(bson_new());
  if (bson_iter_init_find(&it, doc.get(), "_id")) bson_append_iter(filter.get(), "_id", 3, &it);
  auto found = impl_->find(coll.get(), filter.get(), nullptr);
  // The reread returns the stored form; if it finds nothing, the inserted document itself is
  // returned.
  return found.empty() ? bson_to_json(doc.get()).as_object() : found.front();
}

boost::json::object MongoProvider::update_row(std::string_view collection,
                                              const boost::json::object& match,
                                              const boost::json::object& values) {
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  // Each name is checked and _id is dropped. An update that would change only _id is refused
  // before any lookup.
  boost::json::object set;
  for (const auto& [name, value] : values) {
    check_field_name(name);
    if (name != "_id") set[name] = value;  // the identity of a document never changes
  }
  if (set.empty())
    throw ProviderError(ErrorKind::invalid_request,
                        "Nothing to update: no writable field was given.");
  // The document is located first, then updated through its raw _id. If the reread finds nothing,
  // the state before the update is returned.
  auto [before, by_id] = impl_->find_one(coll.get(), match, "changed");
  Bson update = to_bson(boost::json::object{{"$set", set}});
  bson_error_t error;
  if (!mongoc_collection_update_one(coll.get(), by_id.get(), update.get(), nullptr, nullptr,
                                    &error)) {
    impl_->fail(error);
  }
  auto found = impl_->find(coll.get(), by_id.get(), nullptr);
  return found.empty() ? before : found.front();
}

boost::json::object MongoProvider::delete_row(std::string_view collection,
                                              const boost::json::object& match) {
  auto c = impl_->client();
  impl_->require_collection(c, collection);
  auto coll = impl_->collection(c, collection);
  // The answer is the document as it was before deletion.
  auto [before, by_id] = impl_->find_one(coll.get(), match, "deleted");
  bson_error_t error;
  if (!mongoc_collection_delete_one(coll.get(), by_id.get(), nullptr, nullptr, &error))
    impl_->fail(error);
  return before;
}

}  // namespace varnel::providers
