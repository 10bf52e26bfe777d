// The MongoDB explorer's project-proxy actions through the real driver: against the fake
// wire-protocol server, or a real one when VARNEL_TEST_MONGODB_URI is set. The stalled and
// vanishing server cases need the fake's hooks and run only on it.
#include <atomic>
#include <chrono>

#include "../../fakes/fake_mongodb_server.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "functions/explorer/create_table.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::functions::testing {
namespace {

// Fixture for the MongoDB explorer actions. SetUp gives each test its own database name and a
// project that points at either the fake server or the server named by VARNEL_TEST_MONGODB_URI.
// Every test that uses it runs once per store dialect, as the suite instantiations at the end set
// up.
class MongoActionsTest : public DataPlaneTest {
 protected:
  // The base SetUp runs first, and a skipped run returns before any server or project exists. That
  // leaves project_ empty, and TearDown depends on that.
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    // Short, so a stalled server answers soon; the runtime is built with it at the first call.
    settings.sql_timeout_seconds = 2;
    // Registers the create-table function, which the last test calls through
    // fn("project-create-table"); the other tests do not need it.
    register_create_table(registry_);
    // A real server is used only when the variable is set; otherwise a fake starts here, and fake_
    // stays non-null for the whole test.
    if (auto uri = providers::testing::env("VARNEL_TEST_MONGODB_URI")) {
      uri_ = *uri;
    } else {
      fake_ = std::make_unique<fakes::FakeMongoServer>();
      uri_ = fake_->uri();
    }
    // The counter is static and atomic, so it is shared by every test in the process, and each
    // test gets a different suffix (_0, _1, …). Tests running against one real server therefore
    // never share a database.
    static std::atomic<int> n{0};
    database_ = providers::testing::fixture_name("varnel_mx_") + "_" + std::to_string(n++);
    project_ = mongo_project(uri_, database_);
  }

  // Drops the database only on a real server, and only when SetUp got as far as creating a
  // project. The fake is simply destroyed with fake_. Cleanup errors are swallowed so that they
  // cannot replace the test's own result, and the base TearDown still runs afterwards.
  void TearDown() override {
    if (!project_.empty() && !fake_) {
      try {
        runtime()
            .providers.mongodb(providers::parse_mongo_config(uri_, database_), "cleanup")
            ->run_sql(R"({"dropDatabase": 1})");
      } catch (const std::exception&) {
      }
    }
    DataPlaneTest::TearDown();
  }

  // Registers a project for owner_ with provider "mongodb" and kind "mongodb", stores the URI and
  // database as its credentials, and returns the project id.
  std::string mongo_project(const std::string& uri, const std::string& database) {
    return add_project(owner_, "mongodb", "mongodb",
                       {{"mongodb_uri", uri}, {"mongodb_database", database}});
  }

  // Sends a project-proxy action to project_ with the payload nested under "payload", the shape
  // every mongodb-* action here expects.
  json::value act(const std::string& action, json::object payload = {}) {
    return proxy(project_, action, {{"payload", std::move(payload)}});
  }
  // Sends the same request as act, but through failure(), and returns its status and message; the
  // caller can be someone other than the owner.
  std::pair<int, std::string> refused(const std::string& action, json::object payload,
                                      const http::Caller& caller) {
    return failure("project-proxy",
                   {{"project_id", project_}, {"action", action}, {"payload", std::move(payload)}},
                   caller);
  }
  // Refusals as the owner, so any rejection comes from the action's own checks, not from
  // ownership.
  std::pair<int, std::string> refused(const std::string& action, json::object payload = {}) {
    return refused(action, std::move(payload), owner_);
  }

  // Creates a collection; the response is ignored.
  void create(const std::string& name) { act("mongodb-create-collection", {{"collection", name}}); }
  // Unlike the mongodb-* actions, insert-row takes the collection as a top-level "table" with the
  // document under payload.values. The document is parsed from JSON text, so Extended JSON such as
  // {"$oid": …} or {"$date": …} reaches the action as written.
  void insert(const std::string& collection, std::string_view document) {
    proxy(project_, "insert-row",
          {{"table", collection}, {"payload", {{"values", json::parse(document)}}}});
  }

  // The names the cache-first list shows: the names of the cached schema's `tables` entries.
  json::value cached_tables() {
    const auto r =
        sql("SELECT schema_json FROM db_schema_cache WHERE db_connection_id = $1", {project_});
    // With no cache row the result is JSON null, so a comparison against names(...) fails as a
    // mismatch instead of throwing.
    if (r.rows.empty()) return nullptr;
    const json::value schema = json::parse(cell(r.rows[0][0]));
    json::array names;
    // The tests expect these entries in name order: creating orders before customers still reads
    // back as [customers, orders].
    for (const auto& entry : schema.at("tables").as_array()) names.push_back(entry.at("name"));
    return names;
  }

  // Builds the JSON array of plain strings that the cached and listed names are compared against.
  static json::array names(std::initializer_list<const char*> list) {
    json::array out;
    for (const char* n : list) out.emplace_back(n);
    return out;
  }

  // fake_ is null on a real server; the tests check it to decide whether fake-only hooks and
  // command checks apply.
  std::unique_ptr<fakes::FakeMongoServer> fake_;
  std::string uri_, database_, project_;
};

// Each structural action refreshes the cache at once: two creates, one rename and one delete add
// up to the four write-through sync jobs counted at the end. The get-collections read adds none.
TEST_P(MongoActionsTest, StructuralChangesShowInTheCachedListAtOnce) {
  create("orders");
  create("customers");
  EXPECT_EQ(cached_tables(), names({"customers", "orders"}));
  act("mongodb-rename-collection", {{"oldName", "orders"}, {"newName", "purchases"}});
  EXPECT_EQ(cached_tables(), names({"customers", "purchases"}));
  act("mongodb-delete-collection", {{"collection", "customers"}});
  EXPECT_EQ(cached_tables(), names({"purchases"}));
  EXPECT_EQ(act("mongodb-get-collections").at("collections"), names({"purchases"}));
  // Every refresh is a recorded sync run.
  EXPECT_EQ(count_of("SELECT count(*) FROM schema_sync_jobs WHERE db_connection_id = $1 AND "
                     "status = 'success' AND \"trigger\" = 'write-through'",
                     {project_}),
            4);
}

// Two documents give row_count and document_count 2, and the tables column holds the same entries
// as schema_json's "tables".
TEST_P(MongoActionsTest, SchemaSyncCachesCollectionsWithCountsAndSampledFields) {
  create("orders");
  insert("orders", R"({"total": 12.5, "status": "paid"})");
  insert("orders", R"({"total": 7, "note": null})");
  fn("schema-sync", {{"project_id", project_}});
  const auto r = sql("SELECT schema_json, tables FROM db_schema_cache WHERE db_connection_id = $1",
                     {project_});
  ASSERT_EQ(r.rows.size(), 1u);
  const json::value schema = json::parse(cell(r.rows[0][0]));
  const json::array entries{
      {{"name", "orders"}, {"type", "collection"}, {"row_count", 2}, {"document_count", 2}}};
  EXPECT_EQ(schema.at("tables"), entries);
  EXPECT_EQ(json::parse(cell(r.rows[0][1])), entries);
  EXPECT_EQ(schema.at("table_count"), 1);
  std::map<std::string, std::pair<std::string, std::string>> columns;
  for (const auto& c : schema.at("columnsByTable").at("orders").as_array()) {
    columns[std::string(c.at("column_name").as_string())] = {
        std::string(c.at("data_type").as_string()), std::string(c.at("extra").as_string())};
  }
  EXPECT_EQ(columns["_id"],
            std::make_pair(std::string("objectId"), std::string("not null primary key")));
  // total is 12.5 in one document and 7 in the other. The one-each tie is ordered by name, giving
  // "double | int"; present in both documents, it is "not null".
  EXPECT_EQ(columns["total"], std::make_pair(std::string("double | int"), std::string("not null")));
  EXPECT_EQ(columns["status"].second, "null");  // missing from one document
  // note appears only as null, so null is its only sampled type.
  EXPECT_EQ(columns["note"].first, "null");
}

// The schema diagram of a document database: collections with their sampled fields, the key
// field marked, no relationships, and the note that says why.
TEST_P(MongoActionsTest, SchemaGraphDrawsCollectionsWithSampledFieldsAndNoRelationships) {
  // status is in one of the two documents, so it must come out nullable, while total is in both.
  create("orders");
  insert("orders", R"({"total": 12.5, "status": "paid"})");
  insert("orders", R"({"total": 7})");
  const json::value graph = proxy(project_, "schema-graph");
  EXPECT_EQ(graph.at("note"),
            "Document databases have no foreign keys; fields are inferred from sampled documents.");
  EXPECT_TRUE(graph.at("relationships").as_array().empty());
  ASSERT_EQ(graph.at("tables").as_array().size(), 1u);
  const auto& orders = graph.at("tables").at(0);
  EXPECT_EQ(orders.at("name"), "orders");
  EXPECT_EQ(orders.at("primary_keys"), json::array{"_id"});
  // Column name to nullable flag, collected into a map so the comparison does not depend on column
  // order.
  std::map<std::string, bool> nullable;
  for (const auto& c : orders.at("columns").as_array()) {
    nullable[std::string(c.at("name").as_string())] = c.at("nullable").as_bool();
  }
  EXPECT_EQ(nullable,
            (std::map<std::string, bool>{{"_id", false}, {"status", true}, {"total", false}}));
}

// Four documents, with age stored as int twice (41, 35), as double once (50.5) and as string once
// ("29"). The sort gives int first by count, then double before string by name.
TEST_P(MongoActionsTest, InfersTypesAcrossMixedMissingAndNullFields) {
  create("people");
  for (const char* doc :
       {R"({"name": "Ann", "age": 41, "city": "Stockholm"})", R"({"name": "Bob", "age": "29"})",
        R"({"name": "Chloé", "age": 35, "city": null})", R"({"name": "Dan", "age": 50.5})"}) {
    insert("people", doc);
  }
  const json::value schema = act("mongodb-infer-schema", {{"collection", "people"}});
  EXPECT_EQ(schema.at("sampled_documents"), 4);
  struct Expected {
    const char* name;
    const char* type;
    bool nullable;
    double coverage;
  };
  // coverage is a percentage of sampled documents: city is present in 2 of 4, which gives 50. One
  // of those two is null, so "null" joins its types and it is nullable.
  const Expected expected[] = {
      {"_id", "objectId", false, 100},
      {"name", "string", false, 100},
      {"age", "int | double | string", false, 100},  // most frequent first, ties by name
      {"city", "null | string", true, 50},           // null once, missing twice
  };
  const auto& fields = schema.at("fields").as_array();
  ASSERT_EQ(fields.size(), std::size(expected));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(fields[i].at("name"), expected[i].name);
    EXPECT_EQ(fields[i].at("type"), expected[i].type);
    EXPECT_EQ(fields[i].at("nullable"), expected[i].nullable);
    EXPECT_EQ(fields[i].at("coverage").to_number<double>(), expected[i].coverage);
  }
  // An empty collection answers with zero samples and no fields, not with an error.
  create("empty");
  const json::value none = act("mongodb-infer-schema", {{"collection", "empty"}});
  EXPECT_EQ(none.at("sampled_documents"), 0);
  EXPECT_TRUE(none.at("fields").as_array().empty());
}

TEST_P(MongoActionsTest, BadNamesAndUnknownCollectionsAreRefusedAndChangeNothing) {
  create("orders");
  create("customers");
  struct Case {
    std::string action;
    json::object payload;
    int status;
    std::string text;
  };
  // The explicit length 3 keeps the embedded NUL; constructing from the literal alone would stop
  // at "a".
  const std::string nul("a\0b", 3);
  // 121 bytes is one over the 120-byte limit the message names, and the "system." prefix is the
  // reserved case for create, rename and delete alike. The unknown-collection cases answer 404 and
  // name the collection.
  const Case cases[] = {
      {"mongodb-create-collection", {{"collection", ""}}, 400, "cannot be empty"},
      {"mongodb-create-collection", {{"collection", "$x"}}, 400, "cannot contain \"$\""},
      {"mongodb-create-collection", {{"collection", "system.x"}}, 400, "reserved"},
      {"mongodb-create-collection", {{"collection", nul}}, 400, "NUL character"},
      {"mongodb-create-collection", {{"collection", std::string(121, 'x')}}, 400, "120 bytes"},
      {"mongodb-create-collection", {{"collection", "orders"}}, 400, "\"orders\" already exists"},
      {"mongodb-create-collection", {}, 400, "collection is required"},
      {"mongodb-rename-collection",
       {{"oldName", "orders"}, {"newName", "customers"}},
       400,
       "\"customers\" already exists"},
      {"mongodb-rename-collection",
       {{"oldName", "orders"}, {"newName", "system.orders"}},
       400,
       "reserved"},
      {"mongodb-rename-collection",
       {{"oldName", "orders"}, {"newName", "orders"}},
       400,
       "must be different"},
      {"mongodb-rename-collection", {{"oldName", "ghost"}, {"newName", "spirit"}}, 404, "ghost"},
      {"mongodb-delete-collection", {{"collection", "ghost"}}, 404, "ghost"},
      {"mongodb-delete-collection", {{"collection", "system.views"}}, 400, "reserved"},
      {"mongodb-infer-schema", {{"collection", "ghost"}}, 404, "ghost"},
  };
  // Drops the commands recorded during the two setup creates, so the check below sees only what
  // the refused requests sent.
  if (fake_) fake_->clear_commands();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + " " + json::serialize(c.payload));
    const auto [status, message] = refused(c.action, c.payload);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
    // The refusal for the NUL name must not echo the raw byte back in its message.
    EXPECT_EQ(message.find('\0'), std::string::npos);
  }
  // Both collections are still present after every refusal.
  EXPECT_EQ(act("mongodb-get-collections").at("collections"), names({"customers", "orders"}));
  if (fake_) {
    // On the fake, none of the refused requests may have sent a create, drop or renameCollection;
    // other commands, such as the listing used to answer 404, are allowed.
    for (const auto& command : fake_->commands()) {
      EXPECT_TRUE(command != "create" && command != "drop" && command != "renameCollection")
          << command << " reached the server for a refused request";
    }
  }
}

// Search is case-insensitive literal text across fields. ".*(" matches only Bob's note that
// contains those characters, "(ADMIN)" matches "Ann (admin)", and "chlo" matches "Chloé". A 24-hex
// term also matches an _id.
TEST_P(MongoActionsTest, SearchIsLiteralTextAndAnObjectIdTermFindsTheDocument) {
  create("people");
  insert("people", R"j({"_id": {"$oid": "65f1c0ffee0000000000000a"}, "name": "Ann (admin)"})j");
  insert("people", R"j({"name": "Bob", "note": "likes .*( regexes"})j");
  insert("people", R"({"name": "Chloé"})");
  struct Case {
    std::string search;
    std::vector<std::string> names;
  };
  // The "…b" id is well-formed but stored nowhere, so it gives an empty page with count 0 rather
  // than an error.
  const Case cases[] = {
      {".*(", {"Bob"}},  // the text itself, not a pattern that matches everything
      {".*", {"Bob"}},
      {"(ADMIN)", {"Ann (admin)"}},
      {"65f1c0ffee0000000000000a", {"Ann (admin)"}},
      {"65f1c0ffee0000000000000b", {}},
      {"chlo", {"Chloé"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    const json::value page =
        proxy(project_, "table-data", {{"table", "people"}, {"search", c.search}, {"limit", 25}});
    // count must equal the number of matches, not the collection size of 3.
    EXPECT_EQ(column(page.at("data"), "name"), c.names);
    EXPECT_EQ(page.at("count"), static_cast<std::int64_t>(c.names.size()));
  }
  // Without a limit, the _id comes back as its hex string rather than as an Extended JSON object.
  const json::value page =
      proxy(project_, "table-data", {{"table", "people"}, {"search", "65f1c0ffee0000000000000a"}});
  EXPECT_EQ(page.at("data").at(0).at("_id"), "65f1c0ffee0000000000000a");
}

TEST_P(MongoActionsTest, ADocumentEditedDeletedAndRestoredByItsObjectIdComesBackWhole) {
  create("orders");
  const std::string id = "65f1c0ffee00000000000001";
  insert("orders", R"j({"_id": {"$oid": "65f1c0ffee00000000000001"}, "item": "Pen", "qty": 2,
                        "price": 3.5, "placed_at": {"$date": "2024-05-01T10:00:00Z"},
                        "tags": ["gift", "blue"], "ship_to": {"city": "Nairobi"}})j");
  insert("orders",
         R"j({"item": "Ink", "qty": 7, "placed_at": {"$date": "2024-06-02T08:30:00Z"}})j");
  // Looks the order up by its id through search and returns JSON null when nothing matches, so the
  // check after the delete can test is_null.
  auto document = [&]() -> json::value {
    const json::value page =
        proxy(project_, "table-data", {{"table", "orders"}, {"search", id}, {"limit", 25}});
    return page.at("data").as_array().empty() ? json::value() : page.at("data").at(0);
  };

  // The match value is the hex text while the stored key is an ObjectId, and the edit must still
  // land on that document.
  proxy(project_, "update-row",
        {{"table", "orders"},
         {"payload", {{"match_column", "_id"}, {"match_value", id}, {"values", {{"qty", 5}}}}}});
  const json::value edited = document();
  ASSERT_TRUE(edited.is_object());
  EXPECT_EQ(edited.at("qty"), 5);
  EXPECT_EQ(edited.at("item"), "Pen");

  // safe-delete-row archives the document before removing it and returns the archive id that
  // restore needs.
  const json::value deleted =
      fn("safe-delete-row",
         {{"project_id", project_}, {"table", "orders"}, {"primary_key", "_id"}, {"value", id}});
  const std::string archive_id(deleted.at("archive_id").as_string());
  EXPECT_TRUE(document().is_null());
  // Only "Ink" remains, so the count drops from 2 to 1.
  EXPECT_EQ(proxy(project_, "table-data", {{"table", "orders"}}).at("count"), 1);
  const auto entry =
      sql("SELECT original_id FROM deleted_records_archive WHERE id = $1", {archive_id});
  ASSERT_EQ(entry.rows.size(), 1u);
  EXPECT_EQ(cell(entry.rows[0][0]), id);

  EXPECT_EQ(fn("restore-deleted-record", {{"archive_id", archive_id}}).at("success"), true);
  // The restored document must equal the edited one, with qty 5, not the original.
  EXPECT_EQ(document(), edited);
  // The types themselves came back: an ObjectId key and dates, not their text.
  std::map<std::string, std::string> types;
  const json::value schema = act("mongodb-infer-schema", {{"collection", "orders"}});
  for (const auto& f : schema.at("fields").as_array())
    types[std::string(f.at("name").as_string())] = std::string(f.at("type").as_string());
  EXPECT_EQ(types["_id"], "objectId");
  EXPECT_EQ(types["placed_at"], "date");
  EXPECT_EQ(types["price"], "double");
  EXPECT_EQ(types["tags"], "array");
  EXPECT_EQ(types["ship_to"], "object");

  // A second restore of the same archive entry is a 409, and the count staying at 2 shows that no
  // duplicate was inserted.
  const auto again = failure("restore-deleted-record", {{"archive_id", archive_id}});
  EXPECT_EQ(again.first, 409) << again.second;
  EXPECT_EQ(proxy(project_, "table-data", {{"table", "orders"}}).at("count"), 2);
}

TEST_P(MongoActionsTest, RowActionsOnAMissingCollectionNameItAndCreateNothing) {
  create("orders");
  const std::string id = "65f1c0ffee00000000000001";
  // Each body repeats the action next to its table; project_id is added in the loop.
  const std::pair<std::string, json::object> cases[] = {
      {"table-data", {{"action", "table-data"}, {"table", "ghost"}}},
      {"update-row",
       {{"action", "update-row"},
        {"table", "ghost"},
        {"payload", {{"match_column", "_id"}, {"match_value", id}, {"values", {{"qty", 1}}}}}}},
      {"insert-row",
       {{"action", "insert-row"}, {"table", "ghost"}, {"payload", {{"values", {{"qty", 1}}}}}}},
  };
  // The structured binding copies each pair, so body can take project_id without touching the
  // const array.
  for (auto [name, body] : cases) {
    SCOPED_TRACE(name);
    body["project_id"] = project_;
    const auto [status, message] = failure("project-proxy", body);
    EXPECT_EQ(status, 404) << message;
    EXPECT_NE(message.find("ghost"), std::string::npos) << message;
  }
  const auto [status, message] = failure(
      "safe-delete-row",
      {{"project_id", project_}, {"table", "ghost"}, {"primary_key", "_id"}, {"value", id}});
  EXPECT_EQ(status, 404) << message;
  EXPECT_NE(message.find("ghost"), std::string::npos) << message;
  // The failed safe delete archived nothing.
  EXPECT_EQ(
      count_of("SELECT count(*) FROM deleted_records_archive WHERE project_id = $1", {project_}),
      0);
  // Only orders exists, so none of the requests created ghost as a side effect.
  EXPECT_EQ(act("mongodb-get-collections").at("collections"), names({"orders"}));
}

TEST_P(MongoActionsTest, OnlyTheOwnersMongoProjectAnswers) {
  create("orders");
  const char* actions[] = {"mongodb-get-collections", "mongodb-infer-schema",
                           "mongodb-create-collection", "mongodb-delete-collection",
                           "mongodb-rename-collection"};
  // One payload carries the keys of all five actions, so a request that got past the ownership
  // check would have had what it needed; orders is unchanged afterwards.
  const json::object payload{{"collection", "orders"}, {"oldName", "orders"}, {"newName", "x"}};
  for (const char* action : actions) {
    SCOPED_TRACE(action);
    // A stranger gets the same 404 "Project not found" for every action.
    EXPECT_EQ(refused(action, payload, stranger_),
              std::make_pair(404, std::string("Project not found")));
  }
  EXPECT_EQ(act("mongodb-get-collections").at("collections"), names({"orders"}));
  // Another kind of project: the actions are not offered, and nothing is opened for them.
  const std::string pg = add_project(owner_, "neon", "postgres",
                                     {{"connection_string", "postgres://app@127.0.0.1:1/shop"}});
  // On a postgres project the mongodb-* action is rejected as unsupported with a 400.
  const auto [status, message] =
      failure("project-proxy", {{"project_id", pg}, {"action", "mongodb-get-collections"}});
  EXPECT_EQ(status, 400);
  EXPECT_NE(message.find("not supported"), std::string::npos) << message;
}

// The fake's hooks: a server that stops answering, one that goes away mid-reply, and one that
// refuses the credentials.
class MongoFaultsTest : public MongoActionsTest {
 protected:
  void SetUp() override {
    MongoActionsTest::SetUp();
    // The skip applies only when the base did not already skip and a real server is in use.
    if (!IsSkipped() && !fake_) GTEST_SKIP() << "needs the fake server's fault hooks";
  }
};

// The fake delays replies by 60 s, yet the call must fail with a 504 within sql_timeout_seconds +
// 8 = 10 s. Each hook is reset right after its case so that the next request is unaffected.
TEST_P(MongoFaultsTest, AStalledOrVanishingServerFailsInTimeAndTheNextCallWorks) {
  create("orders");
  fake_->set_reply_delay(std::chrono::seconds(60));
  const auto started = std::chrono::steady_clock::now();
  const auto stalled = refused("mongodb-get-collections", {});
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(stalled.first, 504) << stalled.second;
  // Within the statement limit and the driver's slack, and well inside the 25 s answer budget.
  EXPECT_LT(waited, std::chrono::seconds(settings.sql_timeout_seconds + 8));
  fake_->set_reply_delay(std::chrono::milliseconds(0));

  // With the connection closed partway through a reply, the create fails as a 502.
  fake_->set_close_mid_reply(true);
  const auto gone = refused("mongodb-create-collection", {{"collection", "invoices"}});
  EXPECT_EQ(gone.first, 502) << gone.second;
  fake_->set_close_mid_reply(false);

  // The failed create left no invoices collection, and a fresh request on the same runtime works
  // again.
  EXPECT_EQ(act("mongodb-get-collections").at("collections"), names({"orders"}));
  create("invoices");
  EXPECT_EQ(cached_tables(), names({"invoices", "orders"}));
}

// The URI embeds a password for the fake, which refuses the credentials. The error must say
// "Authentication failed" without the password, in the reply and in every logged query row.
TEST_P(MongoFaultsTest, RefusedCredentialsFailAsAuthenticationWithoutThePassword) {
  const std::string secret = "s3cr3t-Pa55";
  const std::string uri =
      "mongodb://app:" + secret + "@127.0.0.1:" + std::to_string(fake_->port()) + "/" + database_;
  // Replaces project_ with a project using the credentialed URI; TearDown drops nothing because
  // fake_ is set.
  project_ = mongo_project(uri, database_);
  const auto [status, message] = refused("mongodb-get-collections", {});
  EXPECT_EQ(status, 502);
  EXPECT_NE(message.find("Authentication failed"), std::string::npos) << message;
  EXPECT_EQ(message.find(secret), std::string::npos);
  const auto logs =
      sql("SELECT query, error_message FROM db_query_logs WHERE db_connection_id = $1", {project_});
  // The failure must leave at least one log row, so the secret checks below cannot pass on an
  // empty table.
  ASSERT_FALSE(logs.rows.empty());
  for (const auto& row : logs.rows) {
    EXPECT_EQ(cell(row[0]).find(secret), std::string::npos);
    EXPECT_EQ(cell(row[1]).find(secret), std::string::npos);
  }
}

// SQL column types map to a $jsonSchema validator. uuid becomes string, integer becomes int,
// text[] becomes array and timestamptz becomes date. A nullable column adds "null" to its
// bsonType, and only the non-nullable id and joined are listed in required.
TEST_P(MongoActionsTest, CreateTableMakesACollectionValidatedByItsColumns) {
  const json::object request{
      {"project_id", project_},
      {"table_name", "members"},
      {"columns",
       json::array{
           {{"name", "id"}, {"type", "uuid primary key"}, {"nullable", false}},
           {{"name", "age"}, {"type", "integer"}, {"nullable", true}},
           {{"name", "tags"}, {"type", "text[]"}, {"nullable", true}},
           {{"name", "joined"}, {"type", "timestamptz default now()"}, {"nullable", false}}}}};
  const json::value made = fn("project-create-table", request);
  ASSERT_TRUE(made.as_object().contains("success")) << json::serialize(made);
  EXPECT_EQ(cached_tables(), names({"members"}));
  // Reads the new collection's options straight from the server with listCollections filtered by
  // name, under the provider label "check".
  const json::object listed =
      runtime()
          .providers.mongodb(providers::parse_mongo_config(uri_, database_), "check")
          ->run_sql(R"({"listCollections": 1, "filter": {"name": "members"}})");
  const json::value& validator = listed.at("result")
                                     .at("cursor")
                                     .at("firstBatch")
                                     .as_array()
                                     .at(0)
                                     .at("options")
                                     .at("validator");
  EXPECT_EQ(validator, json::parse(R"({"$jsonSchema": {
      "bsonType": "object",
      "properties": {"id": {"bsonType": "string"}, "age": {"bsonType": ["int", "null"]},
                     "tags": {"bsonType": ["array", "null"]}, "joined": {"bsonType": "date"}},
      "required": ["id", "joined"]}})"));
  // Creating the same table again answers with an "error" field in a normal response rather than
  // as a failure.
  EXPECT_EQ(fn("project-create-table", request).at("error"), "Table members already exists");
}

// Each suite runs once against a SQLite store and once against a PostgreSQL store, named by
// dialect_label.
INSTANTIATE_TEST_SUITE_P(Stores, MongoActionsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);
INSTANTIATE_TEST_SUITE_P(Stores, MongoFaultsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
