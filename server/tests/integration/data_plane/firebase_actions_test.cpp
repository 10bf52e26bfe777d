// The Firestore explorer and Firebase sign-in users through `firebase-proxy` and `schema-sync`,
// over real HTTP against the Firestore fake (no Firebase project can be reached from here). The
// service account has a real RSA key; the fake checks every grant's signature.
#include <chrono>
#include <set>

#include "../../fakes/fake_firestore_server.hpp"
#include "../../fakes/fake_service_account_key.hpp"
#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

// The Firebase project id and client email have to agree in three places: the fake server, the
// service account built from key_, and the project credentials.
const std::string kFirebaseProject = "shop-fb";
const std::string kClientEmail = "varnel@shop-fb.iam.gserviceaccount.com";

// Parses a literal map of Firestore typed values, such as {"n": {"integerValue": "1"}}.
json::object typed(const char* text) { return json::parse(text).as_object(); }

std::string three_digits(int n) {
  std::string text = std::to_string(n);
  // Left-pads with zeros to three characters: 7 becomes "007" and 42 becomes "042". A number with
  // three or more digits is left as it is, because min caps the padding count at 0. The padding
  // makes name order match numeric order, so post-010 comes after post-009 and Uid100 comes last.
  return std::string(3 - std::min<std::size_t>(3, text.size()), '0') + text;
}

class FirebaseActionsTest : public DataPlaneTest {
 protected:
  // The RSA key is generated once per suite and shared by every test; each server and service
  // account uses its public and private halves.
  static void SetUpTestSuite() { key_ = fakes::make_fake_service_account_key(); }

  // A new server is started for each test with the key's public half, and the settings' token,
  // Firestore and identity URLs are pointed at it before the project is added.
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    register_connection_checks(registry_);
    fake_ = std::make_unique<fakes::FakeFirestoreServer>(kFirebaseProject, kClientEmail,
                                                         key_.public_pem);
    settings.firebase_token_url = fake_->base_url() + "/token";
    settings.firestore_url = fake_->base_url() + "/v1";
    settings.identity_toolkit_url = fake_->base_url() + "/identity/v1";
    project_ =
        add_project(owner_, "firebase", "firestore",
                    {{"firebase_service_account", key_.account(kFirebaseProject, kClientEmail)},
                     {"firebase_project_id", kFirebaseProject}});
  }

  // Calls firebase-proxy on the test project as the owner; a refusal throws.
  json::value fb(const std::string& action, json::object fields = {}) {
    fields["project_id"] = project_;
    fields["action"] = action;
    return fn("firebase-proxy", fields);
  }
  std::pair<int, std::string> refused(const std::string& action, json::object fields = {},
                                      const http::Caller* caller = nullptr) {
    // A caller-supplied project_id is kept, so cases can target another project or an unknown id.
    if (!fields.contains("project_id")) fields["project_id"] = project_;
    fields["action"] = action;
    return failure("firebase-proxy", fields, caller ? *caller : owner_);
  }

  void put_posts(int n) {
    for (int i = 1; i <= n; ++i) {
      // Creates documents post-001 to post-00n. views is the index written as an integerValue
      // string, and published is true for even indexes.
      fake_->put_document("posts", "post-" + three_digits(i),
                          {{"title", {{"stringValue", "Post " + std::to_string(i)}}},
                           {"views", {{"integerValue", std::to_string(i)}}},
                           {"published", {{"booleanValue", i % 2 == 0}}}});
    }
  }
  void add_users(int n) {
    for (int i = 1; i <= n; ++i) {
      // Creates users Uid001 onward, with email_verified true for even indexes. The creation time
      // is a fixed base plus i minutes in milliseconds, so Uid002 is created 120000 ms after the
      // base.
      fake_->add_user({"Uid" + three_digits(i),
                       "user" + three_digits(i) + "@example.test",
                       "User " + three_digits(i),
                       "",
                       i % 2 == 0,
                       false,
                       {"password"},
                       std::to_string(1767225600000 + i * 60000),
                       ""});
    }
  }

  json::value cached_schema() {
    const auto r =
        sql("SELECT schema_json FROM db_schema_cache WHERE db_connection_id = $1", {project_});
    // Returns JSON null when the project has no schema cache row yet.
    if (r.rows.empty()) return nullptr;
    return json::parse(cell(r.rows[0][0]));
  }

  // Collects strings from a list; when key is given, it takes that member of each element instead.
  static std::vector<std::string> strings(const json::value& list, const char* key = nullptr) {
    std::vector<std::string> out;
    for (const auto& v : list.as_array())
      out.emplace_back(key ? v.at(key).as_string() : v.as_string());
    return out;
  }

  static inline fakes::FakeServiceAccountKey key_;
  std::unique_ptr<fakes::FakeFirestoreServer> fake_;
  std::string project_;
};

TEST_P(FirebaseActionsTest, ReadActionsAnswerWhatTheExplorerReads) {
  put_posts(3);
  // o1 has three fields of different types and o2 has only total, as an integer. The field list,
  // value conversion and coverage checks below depend on this split.
  fake_->put_document("orders", "o1", typed(R"j({"total": {"doubleValue": 9.5},
                                "placed": {"timestampValue": "2026-01-02T03:04:05Z"},
                                "customer": {"referenceValue": "projects/shop-fb/databases/(default)/documents/customers/c1"}})j"));
  fake_->put_document("orders", "o2", typed(R"j({"total": {"integerValue": "12"}})j"));
  add_users(2);

  const auto databases = fb("list-databases");
  EXPECT_EQ(databases.at("count"), 1);
  EXPECT_EQ(databases.at("databases").at(0),
            json::parse(R"j({"id":"(default)","name":"(default)","type":"FIRESTORE_NATIVE",
                            "location":"eur3","concurrency_mode":"PESSIMISTIC"})j"));

  // Collections come back sorted by name, each with its document count.
  EXPECT_EQ(fb("list-collections"), json::parse(R"j({"collections":[
      {"name":"orders","doc_count":2},{"name":"posts","doc_count":3}],
      "collection_count":2,"database_id":"(default)"})j"));

  // The spaces around the collection name are trimmed. Both documents fit under limit 25, so no
  // next_page_token is returned.
  const auto page = fb("fetch-documents", {{"collection", " orders "}, {"limit", 25}});
  EXPECT_EQ(page.at("count"), 2);
  EXPECT_FALSE(page.as_object().contains("next_page_token"));
  // The field list starts with __id and follows the field order of the first document; o2 adds no
  // new name.
  EXPECT_EQ(strings(page.at("fields")),
            (std::vector<std::string>{"__id", "total", "placed", "customer"}));
  const auto& first = page.at("data").at(0).as_object();
  EXPECT_EQ(first.begin()->key(), "__id");
  // The timestamp and the reference come back as plain strings.
  EXPECT_EQ(first.at("placed"), "2026-01-02T03:04:05Z");
  EXPECT_EQ(first.at("customer"), "projects/shop-fb/databases/(default)/documents/customers/c1");
  EXPECT_EQ(page.at("data").at(1).at("total"), 12);  // integerValue text → number

  // total is a double in o1 and an integer in o2, so its type is the union "integer | number" with
  // coverage 100. The other two fields occur in one of the two documents, so their coverage is 50
  // and they are nullable.
  const auto schema = fb("infer-schema", {{"collection", "orders"}});
  EXPECT_EQ(schema.at("sampled_documents"), 2);
  for (const auto& f : schema.at("fields").as_array()) {
    if (f.at("name") == "total") {
      EXPECT_EQ(f.at("type"), "integer | number");
      EXPECT_EQ(f.at("coverage"), 100.0);
      EXPECT_EQ(f.at("nullable"), false);
    } else {
      EXPECT_EQ(f.at("coverage"), 50.0) << f;
      EXPECT_EQ(f.at("nullable"), true) << f;
    }
  }

  EXPECT_EQ(fb("auth-user-count").at("count"), 2);
  const auto users = fb("list-auth-users", {{"max_results", 50}});
  // Index 1 is Uid002: an even index, so verified, created two minutes after the base, and
  // rendered with milliseconds.
  const auto& user = users.at("users").at(1).as_object();
  EXPECT_EQ(user.at("uid"), "Uid002");
  EXPECT_EQ(user.at("email_verified"), true);
  EXPECT_EQ(user.at("providers"), json::parse(R"j([{"provider_id":"password"}])j"));
  EXPECT_EQ(user.at("created_at"), "2026-01-01T00:02:00.000Z");

  // The totals are 2 collections and 5 documents (3 posts and 2 orders), plus the 2 users.
  EXPECT_EQ(fb("project-stats"), json::parse(R"j({"collection_count":2,"total_documents":5,
      "auth_user_count":2,"databases":["(default)"],"database_id":"(default)",
      "firebase_project_id":"shop-fb"})j"));
}

TEST_P(FirebaseActionsTest, TokensPageToTheEndAndNextNeverOpensAnEmptyPage) {
  put_posts(60);
  std::vector<std::size_t> sizes;
  std::set<std::string> seen;
  json::object request{{"collection", "posts"}, {"limit", 25}};
  // guard stops the loop after ten pages if tokens never ran out. Every page still reports the
  // collection total of 60 as count.
  for (int guard = 0; guard < 10; ++guard) {
    const auto page = fb("fetch-documents", request);
    sizes.push_back(page.at("data").as_array().size());
    for (const auto& id : strings(page.at("data"), "__id")) seen.insert(id);
    EXPECT_EQ(page.at("count"), 60);
    const auto* next = page.as_object().if_contains("next_page_token");
    if (!next) break;
    request["page_token"] = *next;
  }
  // 60 posts at 25 per page give 25, 25 and then 10, and the 10-document page carries no token.
  // Collecting 60 distinct ids shows that no page repeats or skips documents.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 10}));
  EXPECT_EQ(seen.size(), 60u);

  // 100 users in pages of 50: the service hands a token after the full last page too.
  add_users(100);
  const auto first = fb("list-auth-users", {{"max_results", 50}});
  ASSERT_TRUE(first.as_object().contains("next_page_token"));
  const auto last =
      fb("list-auth-users", {{"max_results", 50}, {"page_token", first.at("next_page_token")}});
  EXPECT_EQ(last.at("users").as_array().size(), 50u);
  EXPECT_EQ(last.at("users").at(49).at("uid"), "Uid100");
  // The second page is full, yet the action returns no token, so the client is never sent to an
  // empty page.
  EXPECT_FALSE(last.as_object().contains("next_page_token")) << last;
}

TEST_P(FirebaseActionsTest, OneAccessTokenServesManyCallsAndARejectedOneIsMintedAgain) {
  put_posts(2);
  fb("list-collections");
  // Grants are counted after the first call. The six calls that follow must reuse the cached
  // access token.
  const int grants = fake_->token_grants();
  for (int i = 0; i < 5; ++i) fb("fetch-documents", {{"collection", "posts"}});
  fb("auth-user-count");
  EXPECT_EQ(fake_->token_grants(), grants);

  fake_->revoke_tokens();  // the cached token is refused with 401 once
  EXPECT_EQ(fb("list-collections").at("collection_count"), 1);
  // After the 401, exactly one new grant is minted and the call is retried, so the caller still
  // gets an answer.
  EXPECT_EQ(fake_->token_grants(), grants + 1);
}

TEST_P(FirebaseActionsTest, ARevokedServiceAccountIsReadableAndShowsNoKey) {
  put_posts(1);
  // With the account revoked as well, the fresh grant after the 401 fails too, and the refusal
  // becomes a 502 carrying the service's reason.
  fake_->revoke_service_account();
  fake_->revoke_tokens();
  const auto [status, message] = refused("list-collections");
  EXPECT_EQ(status, 502);
  EXPECT_EQ(message, "The service account was rejected: Invalid JWT Signature.");
  // A 40-character slice from inside the private PEM, past its header line. No log row may contain
  // this slice or the PEM marker text.
  const std::string key_body = key_.private_pem.substr(40, 40);
  const auto logs =
      sql("SELECT query, error_message FROM db_query_logs WHERE db_connection_id = $1", {project_});
  ASSERT_FALSE(logs.rows.empty());
  for (const auto& row : logs.rows) {
    for (const auto& text : {cell(row[0]), cell(row[1])}) {
      EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
      EXPECT_EQ(text.find(key_body), std::string::npos) << text;
    }
  }
}

TEST_P(FirebaseActionsTest, CreateAuthUserRefusalsReadAsSentencesAndThePasswordStaysOut) {
  add_users(1);
  const std::string password = "Sup3r-secret";
  // The padded email is trimmed before the user is created.
  const auto made =
      fb("create-auth-user",
         {{"email", " new@example.test "}, {"password", password}, {"displayName", "New Person"}});
  EXPECT_EQ(made.at("user").at("email"), "new@example.test");
  EXPECT_EQ(fb("auth-user-count").at("count"), 2);

  struct Case {
    std::string email, password;
    int status;
    std::string message;
  };
  // The cases are: an existing email (409), a five-character password, an address without "@", an
  // empty email, and a password of only spaces, which counts as missing.
  const Case cases[] = {
      {"user001@example.test", password, 409, "An account with this email already exists."},
      {"short@example.test", "12345", 400, "The password is too weak: use at least 6 characters."},
      {"not-an-address", password, 400, "The email address is not valid."},
      {"", password, 400, "Email and password are required"},
      {"blank@example.test", "   ", 400, "Email and password are required"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused("create-auth-user", {{"email", c.email}, {"password", c.password}}),
              std::make_pair(c.status, c.message))
        << c.email;
  }
  EXPECT_EQ(fb("auth-user-count").at("count"), 2);
  // The LIKE pattern wraps the password in "%", so any log query text or error message containing
  // it would be counted.
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                     "(query LIKE $2 OR error_message LIKE $2)",
                     {project_, "%" + password + "%"}),
            0);
}

TEST_P(FirebaseActionsTest, CreateCollectionWritesTypedDefaultsAndTheCachedListShowsIt) {
  put_posts(1);
  // Eight fields, one per type plus a blank-named one. The blank name is dropped, which leaves
  // seven stored fields.
  const json::array fields = json::parse(R"j([
      {"name":"title","type":"string"},{"name":"price","type":"number"},
      {"name":"stock","type":"integer"},{"name":"active","type":"boolean"},
      {"name":"tags","type":"array"},{"name":"meta","type":"map"},
      {"name":"createdAt","type":"timestamp"},{"name":"  ","type":"string"}])j")
                                 .as_array();
  const auto made =
      fb("create-collection", {{"collection_name", " products "}, {"fields", fields}});
  EXPECT_EQ(made.at("collection"), "products");
  // The collection is created by writing one schema document with the fixed id "_varnel_schema".
  EXPECT_EQ(made.at("document_id"), "_varnel_schema");

  const auto stored = fake_->document("products", "_varnel_schema");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 7u);  // the blank name is left out
  EXPECT_EQ(stored->at("title"), json::parse(R"j({"stringValue":""})j"));
  EXPECT_EQ(stored->at("price"), json::parse(R"j({"doubleValue":0.0})j"));
  EXPECT_EQ(stored->at("stock"), json::parse(R"j({"integerValue":"0"})j"));
  EXPECT_EQ(stored->at("active"), json::parse(R"j({"booleanValue":false})j"));
  EXPECT_EQ(stored->at("tags"), json::parse(R"j({"arrayValue":{}})j"));
  EXPECT_EQ(stored->at("meta"), json::parse(R"j({"mapValue":{}})j"));
  // createdAt holds the current time, so only its shape is checked: it starts with "20" and ends
  // with "Z".
  const std::string created(stored->at("createdAt").at("timestampValue").as_string());
  EXPECT_EQ(created.substr(0, 2), "20");
  EXPECT_EQ(created.back(), 'Z');

  // The cached list is refreshed right away, with posts and products in name order, and products
  // listed with one document.
  const auto schema = cached_schema();
  EXPECT_EQ(strings(schema.at("tables")), (std::vector<std::string>{"posts", "products"}));
  EXPECT_EQ(schema.at("collectionsByDatabase").at("(default)").at(1),
            json::parse(R"j({"name":"products","doc_count":1})j"));

  EXPECT_EQ(refused("create-collection", {{"collection_name", "products"}, {"fields", fields}}),
            std::make_pair(409, std::string("Collection \"products\" already exists")));
  // posts already exists because it holds documents, so it is also refused with 409, and no schema
  // document is written into it.
  EXPECT_EQ(refused("create-collection", {{"collection_name", "posts"}, {"fields", fields}}).first,
            409);
  EXPECT_FALSE(fake_->document("posts", "_varnel_schema").has_value());
}

TEST_P(FirebaseActionsTest, CreateCollectionRefusesWhatTheFormRefusesAndWritesNothing) {
  const json::value one_field = json::parse(R"j([{"name":"id","type":"string"}])j");
  struct Case {
    const char* name;
    json::value fields;
    std::string message;
  };
  // Names made of letters, digits, underscores and hyphens pass the form check, but "__meta__"
  // still fails the collection-id check. A field named with only a blank is dropped, which leaves
  // no fields. Field names must start with a letter or underscore, and "a-b" is refused with the
  // same message.
  const Case cases[] = {
      {"   ", one_field, "Collection name is required"},
      {"my collection", one_field,
       "Collection name can only contain letters, numbers, underscores, and hyphens"},
      {"a/b", one_field,
       "Collection name can only contain letters, numbers, underscores, and hyphens"},
      {"__meta__", one_field, "\"__meta__\" is not a valid collection id."},
      {"items", json::parse(R"j([{"name":"9lives","type":"string"}])j"),
       "Invalid field name: \"9lives\". Must start with a letter or underscore."},
      {"items", json::parse(R"j([{"name":"a-b","type":"string"}])j"),
       "Invalid field name: \"a-b\". Must start with a letter or underscore."},
      {"items", json::parse(R"j([{"name":" ","type":"string"}])j"),
       "At least one field is required"},
      {"items", json::array{}, "At least one field is required"},
      {"items", nullptr, "At least one field is required"},
      {"items", "id", "fields must be a list of {name, type}"},
      {"items", json::parse(R"j([{"name":"id","type":"uuid"}])j"),
       "Unknown field type \"uuid\" for id: use string, number, integer, boolean, array, map or "
       "timestamp."},
      {"items", json::parse(R"j([{"name":"id","type":"string"},{"name":"id","type":"integer"}])j"),
       "Field id is listed twice."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused("create-collection", {{"collection_name", c.name}, {"fields", c.fields}}),
              std::make_pair(400, c.message))
        << c.name << " " << c.fields;
  }
  // None of the refused cases wrote anything, so the project still has no collections.
  EXPECT_EQ(fb("list-collections").at("collection_count"), 0);
}

TEST_P(FirebaseActionsTest, InsertDocumentLetsFirestoreChooseTheIdAndRefreshesTheCache) {
  // The collection name is trimmed. The "__id" value is not used as the document id, and keys
  // starting with "__" are not stored.
  const auto made =
      fb("insert-document", {{"collection", " invoices "},
                             {"docData", json::parse(R"j({"__id":"mine","number":"INV-1","total":12,
                                                   "paid":false,"lines":[{"qty":2}],"__x":1})j")}});
  const std::string id(made.at("id").as_string());
  EXPECT_NE(id, "mine");
  EXPECT_EQ(made.at("path"), json::value("invoices/" + id));
  const auto stored = fake_->document("invoices", id);
  ASSERT_TRUE(stored);
  // The JSON number 12 is written as an integerValue string, and an array of objects becomes an
  // arrayValue of mapValues.
  EXPECT_EQ(stored->at("total"), json::parse(R"j({"integerValue":"12"})j"));
  EXPECT_EQ(stored->at("lines"), json::parse(R"j({"arrayValue":{"values":[
      {"mapValue":{"fields":{"qty":{"integerValue":"2"}}}}]}})j"));
  EXPECT_FALSE(stored->contains("__id"));
  EXPECT_FALSE(stored->contains("__x"));
  // The cache is refreshed after the insert, so the new collection is listed at once.
  EXPECT_EQ(strings(cached_schema().at("tables")), (std::vector<std::string>{"invoices"}));

  EXPECT_EQ(refused("insert-document", {{"collection", "invoices"}, {"docData", "x"}}),
            std::make_pair(400, std::string("docData must be an object")));
}

TEST_P(FirebaseActionsTest, MalformedTokensPathsAndUnknownNamesAreClientErrors) {
  put_posts(3);
  struct Case {
    std::string action;
    json::object fields;
    int status;
    std::string message;
  };
  // Tokens that are not strings or contain spaces are refused with this message before any
  // request. "not-issued" is well-formed, so on fetch-documents it reaches the service and comes
  // back as "Invalid page token.", while list-auth-users answers it with this message.
  const std::string bad_token = "The page token is not valid; start again from the first page.";
  // Collection ids with "/" or "..", an unknown collection or database, a missing collection and a
  // non-numeric limit are each refused with the status and sentence shown.
  const Case cases[] = {
      {"fetch-documents", {{"collection", "posts"}, {"page_token", 7}}, 400, bad_token},
      {"fetch-documents", {{"collection", "posts"}, {"page_token", "a b"}}, 400, bad_token},
      {"fetch-documents",
       {{"collection", "posts"}, {"page_token", "not-issued"}},
       400,
       "Invalid page token."},
      {"list-auth-users", {{"page_token", "not-issued"}}, 400, bad_token},
      {"fetch-documents",
       {{"collection", "posts/post-001"}},
       400,
       "\"posts/post-001\" is not a valid collection id."},
      {"infer-schema", {{"collection", "../x"}}, 400, "\"../x\" is not a valid collection id."},
      {"insert-document",
       {{"collection", "a/b"}, {"docData", json::object{}}},
       400,
       "\"a/b\" is not a valid collection id."},
      {"fetch-documents", {{"collection", "nope"}}, 404, "Collection not found: nope"},
      {"infer-schema", {{"collection", "nope"}}, 404, "Collection not found: nope"},
      {"fetch-documents", {}, 400, "collection is required"},
      {"list-collections", {{"database_id", "elsewhere"}}, 404, "Database not found: elsewhere"},
      {"list-collections", {{"database_id", "a/b"}}, 400, "\"a/b\" is not a valid database id."},
      {"fetch-documents",
       {{"collection", "posts"}, {"limit", "many"}},
       400,
       "limit must be a whole number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(c.action, c.fields), std::make_pair(c.status, c.message))
        << c.action << " " << json::serialize(c.fields);
  }
  // No request path contains post-001, so the slash-holding collection id was refused before
  // anything was sent.
  for (const auto& path : fake_->paths()) EXPECT_EQ(path.find("post-001"), std::string::npos);
}

TEST_P(FirebaseActionsTest, CollectionCountsOverlapButStayBounded) {
  // Collections c000 to c104, each with one document. The 5 ms latency makes the per-collection
  // counts overlap in time.
  for (int i = 0; i < 105; ++i)
    fake_->put_document("c" + three_digits(i), "d", typed(R"j({"n":{"integerValue":"1"}})j"));
  fake_->set_latency(std::chrono::milliseconds(5));
  const auto list = fb("list-collections");
  fake_->set_latency(std::chrono::milliseconds(0));
  const auto& collections = list.at("collections").as_array();
  ASSERT_EQ(collections.size(), 105u);
  EXPECT_EQ(list.at("collection_count"), 105);
  EXPECT_EQ(collections[99].at("doc_count"), 1);
  // Collection 100 is the 101st in the list, so it is past the counting limit.
  EXPECT_TRUE(collections[100].at("doc_count").is_null());  // only the first 100 are counted
  // A peak above 1 shows the counts ran in parallel, and a peak of at most 8 shows concurrency
  // stayed bounded.
  EXPECT_GT(fake_->peak_requests_in_flight(), 1);
  EXPECT_LE(fake_->peak_requests_in_flight(), 8);
}

TEST_P(FirebaseActionsTest, SchemaSyncWritesEveryKeyTheExplorerReads) {
  put_posts(3);
  fake_->put_document("orders", "o1", typed(R"j({"total":{"doubleValue":1.5}})j"));
  fake_->add_database("eu-copy");
  // archive lives only in the second database, eu-copy.
  fake_->put_document("archive", "a1", typed(R"j({"y":{"integerValue":"2020"}})j"), "eu-copy");
  add_users(4);
  fn("schema-sync", {{"project_id", project_}});

  const json::value schema = cached_schema();
  // tables, collections and the counts cover only the default database: 4 documents, being 3 posts
  // and 1 order. archive appears only under collectionsByDatabase.
  EXPECT_EQ(strings(schema.at("tables")), (std::vector<std::string>{"orders", "posts"}));
  EXPECT_EQ(schema.at("collections"),
            json::parse(R"j([{"name":"orders","doc_count":1},{"name":"posts","doc_count":3}])j"));
  EXPECT_EQ(schema.at("collectionsByDatabase").at("eu-copy"),
            json::parse(R"j([{"name":"archive","doc_count":1}])j"));
  EXPECT_EQ(schema.at("databases"), json::parse(R"j(["(default)","eu-copy"])j"));
  EXPECT_EQ(schema.at("database_id"), "(default)");
  EXPECT_EQ(schema.at("collection_count"), 2);
  EXPECT_EQ(schema.at("table_count"), 2);
  EXPECT_EQ(schema.at("total_documents"), 4);
  EXPECT_EQ(schema.at("auth_user_count"), 4);
  EXPECT_EQ(schema.at("firebase_project_id"), json::value(kFirebaseProject));
  const auto& posts = schema.at("columnsByTable").at("posts").as_array();
  // The four posts columns are __id, title, views and published; __id is typed string and marked
  // as the primary key.
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0], json::parse(R"j({"column_name":"__id","data_type":"string",
      "extra":"not null primary key","column_default":null})j"));
  EXPECT_EQ(posts[2].at("column_name"), "views");
  EXPECT_EQ(posts[2].at("data_type"), "integer");
  EXPECT_EQ(posts[2].at("extra"), "not null");
  const auto r = sql("SELECT tables FROM db_schema_cache WHERE db_connection_id = $1", {project_});
  // The tables column of the cache row holds the same list as the tables key inside schema_json.
  EXPECT_EQ(json::parse(cell(r.rows.at(0).at(0))), schema.at("tables"));
}

TEST_P(FirebaseActionsTest, OnlyTheOwnersFirebaseProjectAnswers) {
  put_posts(1);
  // All ten actions, reads and writes alike, are called with one shared body that holds every
  // field any of them needs.
  const char* actions[] = {"list-databases", "list-collections", "fetch-documents",
                           "infer-schema",   "list-auth-users",  "auth-user-count",
                           "project-stats",  "create-auth-user", "create-collection",
                           "insert-document"};
  const json::object fields{{"collection", "posts"},
                            {"collection_name", "x"},
                            {"fields", json::parse(R"j([{"name":"a","type":"string"}])j")},
                            {"docData", json::object{}},
                            {"email", "a@example.test"},
                            {"password", "123456"}};
  for (const char* action : actions) {
    EXPECT_EQ(refused(action, fields, &stranger_),
              std::make_pair(404, std::string("Project not found")))
        << action;
  }
  // The stranger gets "Project not found" for every action, and no grant was minted, so the
  // project was never opened for them.
  EXPECT_EQ(fake_->token_grants(), 0);  // nothing was opened for the stranger
  EXPECT_EQ(fb("list-collections").at("collection_count"), 1);

  const std::string pg = add_project(owner_, "neon", "postgres",
                                     {{"connection_string", "postgres://app@127.0.0.1:1/shop"}});
  // A project of another kind is refused with 400 rather than 404. An unknown action is also a
  // 400, and an id with no project row is a 404.
  EXPECT_EQ(refused("list-collections", {{"project_id", pg}}),
            std::make_pair(400, std::string("Not a Firebase project.")));
  EXPECT_EQ(refused("drop-everything"),
            std::make_pair(400, std::string("Unknown action: drop-everything")));
  EXPECT_EQ(refused("list-collections", {{"project_id", "00000000-0000-4000-8000-000000000000"}}),
            std::make_pair(404, std::string("Project not found")));
}

// Each test runs against both store dialects, SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Stores, FirebaseActionsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
