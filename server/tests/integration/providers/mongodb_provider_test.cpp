// The MongoDB provider through the real driver. The driver's connection failures are checked
// without a server (refused, unknown host, blocked). The whole provider runs against the fake
// wire-protocol server, or against a real one when VARNEL_TEST_MONGODB_URI is set (a server
// this test may write to), with the same expectations.
#include "providers/mongodb_provider.hpp"

#include <gtest/gtest.h>

#include "../../fakes/fake_mongodb_server.hpp"
#include "providers/provider_hub.hpp"
#include "test_support.hpp"

namespace varnel::providers {
namespace {

ProviderSettings quick_settings() {
  ProviderSettings s;
  s.budget.connect = std::chrono::milliseconds(1500);
  return s;
}

TEST(MongoProviderWithoutServer, ConnectionFailuresAreReadable) {
  ProviderHub hub(quick_settings());
  struct Case {
    std::string name, uri;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"refused", "mongodb://app:hunter22@127.0.0.1:1/shop", ErrorKind::refused},
      {"unknown host", "mongodb://app:hunter22@no-such-host.invalid:27017/shop",
       ErrorKind::unknown_host},
      {"metadata address", "mongodb://app:hunter22@169.254.169.254:80/shop",
       ErrorKind::blocked_target},
  };
  for (const auto& c : cases) {
    auto p = hub.mongodb(parse_mongo_config(c.uri, ""), "project-mongo");
    auto check = p->test_connection();
    EXPECT_FALSE(check.valid) << c.name;
    EXPECT_EQ(check.error_kind, c.kind) << c.name << ": " << check.error;
    EXPECT_EQ(check.error.find("hunter22"), std::string::npos) << check.error;
    try {
      p->list_tables();  // the pooled path fails the same way
      ADD_FAILURE() << c.name;
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("hunter22"), std::string::npos);
    }
  }
  ProviderSettings strict = quick_settings();
  strict.network.allow_loopback = false;
  ProviderHub strict_hub(strict);
  EXPECT_EQ(strict_hub.mongodb(parse_mongo_config("mongodb://localhost:27017/shop", ""), "p")
                ->test_connection()
                .error_kind,
            ErrorKind::blocked_target);
}

// The real server named by VARNEL_TEST_MONGODB_URI, else the fake.
class MongoTarget {
 public:
  MongoTarget() {
    if (auto uri = testing::env("VARNEL_TEST_MONGODB_URI")) {
      uri_ = *uri;
    } else {
      fake_ = std::make_unique<fakes::FakeMongoServer>();
      uri_ = fake_->uri();
    }
  }
  const std::string& uri() const { return uri_; }
  fakes::FakeMongoServer* fake() const { return fake_.get(); }

 private:
  std::unique_ptr<fakes::FakeMongoServer> fake_;
  std::string uri_;
};

// The URI with a user and password of our own in front of the host.
std::string with_credentials(const std::string& uri, const std::string& userinfo) {
  const auto start = uri.find("://") + 3;
  const auto at = uri.find('@', start);
  const auto host = at == std::string::npos || at > uri.find('/', start) ? start : at + 1;
  return uri.substr(0, start) + userinfo + "@" + uri.substr(host);
}

class MongoProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::fixture_name("varnel_prov_");
    p_ = hub_.mongodb(parse_mongo_config(target_.uri(), db_), "project-mongo");
    p_->run_sql(R"({"dropDatabase": 1})");
    p_->create_collection("customers");
    for (const char* doc :
         {R"({"_id":{"$oid":"65f1c0ffee0000000000000a"},"name":"Ann","age":41,"city":"Stockholm"})",
          R"({"name":"Bob","age":29})", R"({"name":"Chloé","age":35,"city":null})"}) {
      p_->insert_row("customers", boost::json::parse(doc).as_object());
    }
  }
  void TearDown() override {
    if (p_) p_->run_sql(R"({"dropDatabase": 1})");
  }
  MongoTarget target_;
  ProviderHub hub_;
  std::string db_;
  std::unique_ptr<MongoProvider> p_;
};

TEST_F(MongoProviderTest, ListsPagesSearchesAndInfers) {
  EXPECT_TRUE(p_->test_connection().valid);
  auto tables = p_->list_tables();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].type, "collection");
  RowsRequest r;
  r.table = "customers";
  r.order_by = "age";
  r.order_dir = "desc";
  auto page = p_->rows(r);
  ASSERT_EQ(page.rows.size(), 3u);
  EXPECT_EQ(page.rows[0].at("name"), "Ann");
  EXPECT_EQ(page.rows[0].at("_id"), "65f1c0ffee0000000000000a");
  r.search = "STOCK";
  EXPECT_EQ(p_->rows(r).count, 1);
  r.search = "65f1c0ffee0000000000000a";
  EXPECT_EQ(p_->rows(r).count, 1);
  r.search = ".*";  // a regex in the search text is only text
  EXPECT_EQ(p_->rows(r).count, 0);
  auto schema = p_->infer_schema("customers");
  EXPECT_EQ(schema.sampled_documents, 3);
  EXPECT_EQ(schema.fields[0].name, "_id");
}

// A user the server does not know is refused like a wrong password, and the text never holds it.
TEST_F(MongoProviderTest, RefusedCredentialsReadAsAuthenticationFailure) {
  const std::string password = "not-the-Pa55word";
  auto p = hub_.mongodb(
      parse_mongo_config(with_credentials(target_.uri(), "varnel_nobody:" + password), db_),
      "project-mongo-nobody");
  const auto check = p->test_connection();
  EXPECT_FALSE(check.valid);
  EXPECT_EQ(check.error_kind, ErrorKind::auth_failed) << check.error;
  EXPECT_EQ(check.error.find(password), std::string::npos);
  try {
    p->collection_names();
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::auth_failed) << e.what();
  }
}

TEST_F(MongoProviderTest, WritesTouchOneDocumentAndCollectionsChange) {
  auto updated = p_->update_row("customers", {{"_id", "65f1c0ffee0000000000000a"}}, {{"age", 42}});
  EXPECT_EQ(updated.at("age"), 42);
  EXPECT_THROW(p_->update_row("customers", {{"age", {{"$gt", 0}}}}, {{"x", 1}}),
               ProviderError);  // no operators
  try {
    p_->update_row("customers", {{"city", nullptr}}, {{"x", 1}});  // Bob (missing) and Chloé (null)
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::conflict);
  }
  EXPECT_EQ(p_->delete_row("customers", {{"name", "Bob"}}).at("age"), 29);
  p_->rename_collection("customers", "clients");
  EXPECT_EQ(p_->collection_names(), std::vector<std::string>{"clients"});
  EXPECT_THROW(p_->create_collection("clients"), ProviderError);
  p_->drop_collection("clients");
  EXPECT_TRUE(p_->collection_names().empty());
  EXPECT_EQ(p_->run_sql("not json").at("success"), false);
  EXPECT_EQ(p_->run_sql(R"({"ping": 1})").at("success"), true);
}

}  // namespace
}  // namespace varnel::providers
