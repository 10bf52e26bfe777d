// The Firebase provider over real HTTP against the protocol fake of tests/fakes (no Firebase
// project can be reached from here). Keys are real RSA keys; the fake checks the signature.
#include "providers/firebase_provider.hpp"

#include <gtest/gtest.h>
#include "../../fakes/fake_firestore_server.hpp"
#include "../../fakes/fake_service_account_key.hpp"
#include "support/provider_checks.hpp"

namespace varnel::providers {
namespace {

using KeyPair = fakes::FakeServiceAccountKey;

KeyPair make_key() { return fakes::make_fake_service_account_key(); }

const std::string kProject = "demo-shop";
const std::string kEmail = "varnel@demo-shop.iam.gserviceaccount.com";

boost::json::object typed(const char* json) { return boost::json::parse(json).as_object(); }

class FirebaseProviderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = make_key();
    other_key_ = make_key();
  }

  void SetUp() override {
    fake_ = std::make_unique<fakes::FakeFirestoreServer>(kProject, kEmail, key_.public_pem);
    ProviderSettings settings;
    settings.firebase.token_url = fake_->base_url() + "/token";
    settings.firebase.firestore_base = fake_->base_url() + "/v1";
    settings.firebase.identity_base = fake_->base_url() + "/identity/v1";
    hub_ = std::make_unique<ProviderHub>(settings);
    fake_->put_document("customers", "c1", typed(R"({
      "name": {"stringValue": "Ann Åström"}, "age": {"integerValue": "41"},
      "big": {"integerValue": "9007199254740993"}, "rating": {"doubleValue": 4.5},
      "joined": {"timestampValue": "2024-05-01T10:00:00Z"}, "vip": {"booleanValue": true},
      "home": {"geoPointValue": {"latitude": 59.3, "longitude": 18.1}},
      "photo": {"bytesValue": "AQI="}, "ref": {"referenceValue": "projects/demo-shop/databases/(default)/documents/customers/c2"},
      "tags": {"arrayValue": {"values": [{"stringValue": "a"}, {"integerValue": "2"}]}},
      "address": {"mapValue": {"fields": {"city": {"stringValue": "Stockholm"}}}},
      "note": {"nullValue": null}})"));
    fake_->put_document(
        "customers", "c2",
        typed(R"({"name": {"stringValue": "Bob"}, "age": {"integerValue": "29"}})"));
    fake_->put_document("customers", "c3",
                        typed(R"({"name": {"stringValue": "Chloé"}, "age": {"integerValue": "35"},
      "city": {"stringValue": "Paris"}})"));
    fake_->put_document(
        "orders", "o1",
        typed(R"({"status": {"stringValue": "paid"}, "total": {"doubleValue": 10}})"));
    fake_->put_document(
        "orders", "o2",
        typed(R"({"status": {"stringValue": "paid"}, "total": {"doubleValue": 20}})"));
  }

  FirebaseConfig config(const std::string& pem) const {
    boost::json::object account{{"type", "service_account"},
                                {"project_id", kProject},
                                {"client_email", kEmail},
                                {"private_key", pem},
                                {"private_key_id", "k1"}};
    FirebaseConfig c;
    c.account = parse_service_account(boost::json::value(boost::json::serialize(account)));
    c.project_id = kProject;
    c.database_id = "(default)";
    return c;
  }
  std::unique_ptr<FirebaseProvider> provider() { return hub_->firebase(config(key_.private_pem)); }

  static inline KeyPair key_, other_key_;
  std::unique_ptr<fakes::FakeFirestoreServer> fake_;
  std::unique_ptr<ProviderHub> hub_;
};

TEST_F(FirebaseProviderTest, ValidatesWithASignedTokenAndReusesIt) {
  auto good = provider()->test_connection();
  EXPECT_TRUE(good.valid) << good.error;

  auto forged = hub_->firebase(config(other_key_.private_pem))->test_connection();
  EXPECT_FALSE(forged.valid);
  EXPECT_EQ(forged.error_kind, ErrorKind::auth_failed);
  EXPECT_EQ(forged.error, "The service account was rejected: Invalid JWT Signature.");
  EXPECT_EQ(forged.error.find("PRIVATE KEY"), std::string::npos);

  auto p = provider();
  const int before = fake_->token_grants();
  p->collection_ids();
  p->count_documents("customers");
  EXPECT_EQ(fake_->token_grants(), before);  // the cached token serves later calls

  fake_->revoke_tokens();  // e.g. expired early: one new grant, then the call succeeds
  EXPECT_EQ(p->collection_ids().size(), 2u);
  EXPECT_EQ(fake_->token_grants(), before + 1);
}

TEST_F(FirebaseProviderTest, UnreachableEndpointsAreReadableFailures) {
  ProviderSettings settings;
  settings.firebase.token_url = "http://127.0.0.1:1/token";
  settings.firebase.firestore_base = "http://127.0.0.1:1/v1";
  ProviderHub hub(settings);
  auto check = hub.firebase(config(key_.private_pem))->test_connection();
  EXPECT_FALSE(check.valid);
  EXPECT_EQ(check.error_kind, ErrorKind::refused);
}

TEST_F(FirebaseProviderTest, DecodesEveryFirestoreValueKind) {
  auto page = provider()->fetch_documents("customers", 25, "");
  ASSERT_EQ(page.data.size(), 3u);
  EXPECT_EQ(page.count, 3);
  EXPECT_TRUE(page.next_page_token.empty());
  EXPECT_EQ(page.fields.front(), "__id");
  const auto& ann = page.data[0].as_object();
  EXPECT_EQ(ann.begin()->key(), "__id");
  EXPECT_EQ(ann.at("__id"), "c1");
  EXPECT_EQ(ann.at("name"), "Ann Åström");
  EXPECT_EQ(ann.at("age"), 41);
  EXPECT_EQ(ann.at("big"), "9007199254740993");
  EXPECT_EQ(ann.at("rating"), 4.5);
  EXPECT_EQ(ann.at("joined"), "2024-05-01T10:00:00Z");
  EXPECT_EQ(ann.at("vip"), true);
  EXPECT_EQ(ann.at("home"), boost::json::parse(R"({"latitude":59.3,"longitude":18.1})"));
  EXPECT_EQ(ann.at("photo"), "AQI=");
  EXPECT_EQ(ann.at("ref"), "projects/demo-shop/databases/(default)/documents/customers/c2");
  EXPECT_EQ(ann.at("tags"), boost::json::parse(R"(["a",2])"));
  EXPECT_EQ(ann.at("address"), boost::json::parse(R"({"city":"Stockholm"})"));
  EXPECT_TRUE(ann.at("note").is_null());
  // A field only the third document has is still listed.
  EXPECT_NE(std::find(page.fields.begin(), page.fields.end(), "city"), page.fields.end());

  auto first = provider()->fetch_documents("customers", 2, "");
  EXPECT_EQ(first.data.size(), 2u);
  ASSERT_FALSE(first.next_page_token.empty());
  auto second = provider()->fetch_documents("customers", 2, first.next_page_token);
  ASSERT_EQ(second.data.size(), 1u);
  EXPECT_EQ(second.data[0].at("__id"), "c3");
}

TEST_F(FirebaseProviderTest, ListsCollectionsDatabasesAndInfersSchemas) {
  auto p = provider();
  auto tables = p->list_tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].name, "customers");
  EXPECT_EQ(tables[0].type, "collection");
  EXPECT_EQ(tables[0].row_count, 3);
  EXPECT_EQ(tables[1].row_count, 2);

  fake_->add_database("eu-copy");
  auto dbs = p->databases();
  ASSERT_EQ(dbs.size(), 2u);
  EXPECT_EQ(dbs[0].id, "(default)");
  EXPECT_EQ(dbs[0].location, "eur3");
  EXPECT_EQ(p->collection_ids("eu-copy").size(), 0u);
  fake_->deny_database_list(true);  // without the right to list, the configured one remains
  ASSERT_EQ(p->databases().size(), 1u);
  EXPECT_EQ(p->databases()[0].id, "(default)");
  try {
    p->collection_ids("no-such-db");
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::no_database);
  }

  std::int64_t sampled = 0;
  auto fields = p->infer_schema("customers", sampled);
  EXPECT_EQ(sampled, 3);
  auto field = [&](const std::string& name) {
    return *std::find_if(fields.begin(), fields.end(),
                         [&](const auto& f) { return f.name == name; });
  };
  EXPECT_EQ(field("age").type, "integer");
  EXPECT_FALSE(field("age").nullable);
  EXPECT_EQ(field("age").coverage, 100);
  EXPECT_TRUE(field("city").nullable);
  EXPECT_EQ(field("city").coverage, 33.3);
  EXPECT_EQ(field("home").type, "geopoint");
  EXPECT_EQ(p->columns("customers").front().name, "__id");
}

TEST_F(FirebaseProviderTest, PagesSortsAndSearchesDocuments) {
  auto p = provider();
  struct Case {
    std::string name;
    std::int64_t limit, offset;
    std::string order_by, order_dir, search;
    std::vector<std::string> want;
    std::int64_t count;
  };
  const Case cases[] = {
      {"by document name", 2, 0, "", "", "", {"c1", "c2"}, 3},
      {"offset", 2, 2, "", "", "", {"c3"}, 3},
      {"by a field, descending", 10, 0, "age", "desc", "", {"c1", "c3", "c2"}, 3},
      {"by document id, descending", 10, 0, "__id", "desc", "", {"c3", "c2", "c1"}, 3},
      {"search, case-insensitive", 10, 0, "", "", "CHLO", {"c3"}, 1},
      {"search inside maps", 10, 0, "", "", "stockholm", {"c1"}, 1},
      {"search by id", 10, 0, "", "", "c3", {"c3"}, 1},
  };
  for (const auto& c : cases) {
    auto page = p->rows(test_support::page_request("customers", c));
    std::vector<std::string> got;
    for (const auto& row : page.rows) got.emplace_back(row.at("__id").as_string());
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(page.count, c.count) << c.name;
  }
}

TEST_F(FirebaseProviderTest, WritesEncodeValuesAndTouchOneDocument) {
  auto p = provider();
  auto created = p->insert_row(
      "customers",
      boost::json::parse(
          R"({"__id":"c9","name":"Dan","age":52,"score":1.5,"tags":["x"],"meta":{"a":true},"gone":null,"__ignored":1})")
          .as_object());
  EXPECT_EQ(created.at("__id"), "c9");
  auto stored = fake_->document("customers", "c9");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("age"), boost::json::parse(R"({"integerValue":"52"})"));
  EXPECT_EQ(stored->at("score"), boost::json::parse(R"({"doubleValue":1.5})"));
  EXPECT_EQ(stored->at("tags"),
            boost::json::parse(R"({"arrayValue":{"values":[{"stringValue":"x"}]}})"));
  EXPECT_EQ(stored->at("meta"),
            boost::json::parse(R"({"mapValue":{"fields":{"a":{"booleanValue":true}}}})"));
  EXPECT_EQ(stored->at("gone"), boost::json::parse(R"({"nullValue":null})"));
  EXPECT_FALSE(stored->contains("__ignored"));
  auto generated = p->create_document("customers", {{"name", "Auto"}});
  EXPECT_FALSE(generated.at("__id").as_string().empty());

  // Only the fields sent change.
  auto updated = p->update_row("customers", {{"__id", "c9"}}, {{"age", 53}});
  EXPECT_EQ(updated.at("age"), 53);
  EXPECT_EQ(updated.at("name"), "Dan");
  auto by_field = p->update_row("customers", {{"name", "Bob"}}, {{"city", "Oslo"}});
  EXPECT_EQ(by_field.at("__id"), "c2");

  const test_support::RefusedCall cases[] = {
      {"several match",
       [&] {
         p->update_row("orders", {{"status", "paid"}}, {{"status", "x"}});
       },
       ErrorKind::conflict},
      {"none match",
       [&] {
         p->update_row("customers", {{"name", "Nobody"}}, {{"x", 1}});
       },
       ErrorKind::not_found},
      {"missing id",
       [&] {
         p->delete_row("customers", {{"__id", "nope"}});
       },
       ErrorKind::not_found},
      {"update of a missing id",
       [&] {
         p->update_row("customers", {{"__id", "nope"}}, {{"x", 1}});
       },
       ErrorKind::not_found},
      {"id taken",
       [&] {
         p->insert_row("customers", {{"__id", "c1"}});
       },
       ErrorKind::conflict},
  };
  test_support::expect_refused(cases);
  EXPECT_EQ(fake_->document("orders", "o1")->at("status"),
            boost::json::parse(R"({"stringValue":"paid"})"));

  auto removed = p->delete_row("customers", {{"__id", "c9"}});
  EXPECT_EQ(removed.at("name"), "Dan");
  EXPECT_FALSE(fake_->document("customers", "c9"));
  EXPECT_EQ(p->run_sql("SELECT 1").at("success"), false);
}

TEST_F(FirebaseProviderTest, HostileIdsNeverReachTheService) {
  auto p = provider();
  const auto before = fake_->paths().size();
  const std::vector<std::string> hostile = {"a/b",        "..", ".",
                                            "__secret__", "",   std::string(1501, 'x')};
  for (const auto& id : hostile) {
    test_support::expect_refused(
        {id, [&] { p->fetch_documents(id, 10, ""); }, ErrorKind::invalid_request});
    EXPECT_THROW(p->delete_row("customers", {{"__id", id}}), ProviderError) << id;
  }
  EXPECT_EQ(fake_->paths().size(), before);
  // Odd but legal ids are escaped in the address, not interpreted.
  p->insert_row("customers", {{"__id", "a b?c#d%e"}, {"name", "odd"}});
  EXPECT_TRUE(fake_->document("customers", "a b?c#d%e"));
  EXPECT_EQ(p->delete_row("customers", {{"__id", "a b?c#d%e"}}).at("name"), "odd");
}

TEST_F(FirebaseProviderTest, ReadsCountsAndCreatesAuthUsers) {
  fake_->add_user({"u1",
                   "ann@example.com",
                   "Ann",
                   "",
                   true,
                   false,
                   {"password", "google.com"},
                   "1714557600000",
                   "1714644000000"});
  fake_->add_user({"u2", "bob@example.com", "", "", false, true, {}, "1714557600000", ""});
  auto p = provider();
  auto first = p->list_auth_users("", 1);
  ASSERT_EQ(first.at("users").as_array().size(), 1u);
  const auto& ann = first.at("users").as_array()[0].as_object();
  EXPECT_EQ(ann.at("uid"), "u1");
  EXPECT_EQ(ann.at("email_verified"), true);
  EXPECT_EQ(ann.at("display_name"), "Ann");
  EXPECT_EQ(ann.at("created_at"), "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(ann.at("last_sign_in"), "2024-05-02T10:00:00.000Z");
  EXPECT_EQ(ann.at("providers"),
            boost::json::parse(R"([{"provider_id":"password"},{"provider_id":"google.com"}])"));
  auto second = p->list_auth_users(first.at("next_page_token").as_string(), 1);
  EXPECT_EQ(second.at("users").as_array()[0].at("disabled"), true);
  EXPECT_TRUE(second.at("users").as_array()[0].at("last_sign_in").is_null());
  EXPECT_FALSE(second.contains("next_page_token"));
  EXPECT_EQ(p->auth_user_count(), 2);

  auto made = p->create_auth_user("chloe@example.com", "s3cret-pw", "Chloé");
  EXPECT_EQ(made.at("user").at("email"), "chloe@example.com");
  EXPECT_EQ(p->auth_user_count(), 3);
  try {
    p->create_auth_user("ann@example.com", "s3cret-pw", "");
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::conflict);
    EXPECT_STREQ(e.what(), "An account with this email already exists.");
  }
  try {
    p->create_auth_user("dan@example.com", "123", "");
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::invalid_request);
    EXPECT_NE(std::string(e.what()).find("at least 6"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnel::providers
