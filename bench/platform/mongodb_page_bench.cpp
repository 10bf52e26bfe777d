// Latency of a MongoDB collection's first table page through the whole server — HTTP, token
// check, project lookup, vault, pooled driver client, catalogue check, page, count, JSON —
// against the same find and count sent straight through libmongoc on one client (the
// baseline). Both talk to the fake wire-protocol server on loopback, so the difference is the
// server's own cost.
#include "mongodb_page_bench.hpp"

#include <mongoc/mongoc.h>

#include <boost/json.hpp>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "../common/figures.hpp"
#include "fakes/fake_mongodb_server.hpp"
#include "support/function_caller.hpp"
#include "support/server_process.hpp"

namespace varnel::bench {
namespace {

namespace json = boost::json;
constexpr int kDocuments =
    500;  // small: the fake sorts in memory, which would hide the server's cost

using Client = std::unique_ptr<mongoc_client_t, decltype(&mongoc_client_destroy)>;
using Collection = std::unique_ptr<mongoc_collection_t, decltype(&mongoc_collection_destroy)>;

void seed(mongoc_collection_t* orders) {
  for (int i = 1; i <= kDocuments; ++i) {
    bson_t* doc = BCON_NEW("item", BCON_UTF8(("Item " + std::to_string(i)).c_str()), "qty",
                           BCON_INT32(i % 17), "price", BCON_DOUBLE(i * 1.25), "placed_at",
                           BCON_DATE_TIME(1714557600000 + i * 60000));
    bson_error_t error;
    const bool ok = mongoc_collection_insert_one(orders, doc, nullptr, nullptr, &error);
    bson_destroy(doc);
    if (!ok) throw std::runtime_error(error.message);
  }
}

// The page the server asks for: 25 documents in _id order, and the collection's count.
void direct_page(mongoc_collection_t* orders, bool with_count) {
  bson_t* filter = bson_new();
  bson_t* opts = BCON_NEW("sort", "{", "_id", BCON_INT32(1), "}", "limit", BCON_INT64(25));
  mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(orders, filter, opts, nullptr);
  const bson_t* doc = nullptr;
  int n = 0;
  while (mongoc_cursor_next(cursor, &doc)) {
    char* text = bson_as_relaxed_extended_json(doc, nullptr);
    bson_free(text);
    ++n;
  }
  bson_error_t error;
  const bool failed = mongoc_cursor_error(cursor, &error);
  mongoc_cursor_destroy(cursor);
  bson_destroy(opts);
  if (failed || n != 25) throw std::runtime_error("direct page failed");
  if (with_count && mongoc_collection_count_documents(orders, filter, nullptr, nullptr, nullptr,
                                                      &error) != kDocuments) {
    throw std::runtime_error("direct count failed");
  }
  bson_destroy(filter);
}

}  // namespace

void mongodb_page_bench(int iterations) {
  mongoc_init();  // once per process; repeated calls are harmless
  fakes::FakeMongoServer fake;
  Client client(mongoc_client_new(fake.uri().c_str()), &mongoc_client_destroy);
  Collection orders(mongoc_client_get_collection(client.get(), "shop", "orders"),
                    &mongoc_collection_destroy);
  seed(orders.get());

  test_support::ServerProcess server;
  test_support::FunctionCaller account(server, "mongo-bench@example.com");
  const std::string project =
      account.create_project("Mongo bench", "mongodb", "mongodb",
                             {{"mongodb_uri", fake.uri()}, {"mongodb_database", "shop"}});
  const json::object page{{"project_id", project},
                          {"action", "table-data"},
                          {"table", "orders"},
                          {"limit", 25},
                          {"offset", 0}};
  const Figures through_server = measure(iterations, [&] {
    if (account.call("project-proxy", page).at("data").as_array().size() != 25)
      throw std::runtime_error("short page");
  });
  const Figures find_and_count = measure(iterations, [&] { direct_page(orders.get(), true); });
  const Figures find_only = measure(iterations, [&] { direct_page(orders.get(), false); });

  std::printf(
      "mongodb first page of 25 (%d documents) through the server: p50 %.2f ms  p99 %.2f ms\n",
      kDocuments, through_server.p50, through_server.p99);
  std::printf(
      "same find + count straight through libmongoc (baseline):  p50 %.2f ms  p99 %.2f ms\n",
      find_and_count.p50, find_and_count.p99);
  std::printf(
      "same find alone through libmongoc:                        p50 %.2f ms  p99 %.2f ms\n",
      find_only.p50, find_only.p99);
  std::printf("server / baseline (p50): %.2f   target 1.5x baseline + 2 ms = %.2f ms\n",
              through_server.p50 / find_and_count.p50, 1.5 * find_and_count.p50 + 2);
}

}  // namespace varnel::bench
