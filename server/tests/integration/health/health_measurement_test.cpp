// workspace-health-proxy against real databases: the figures equal what PostgreSQL 15 and
// MariaDB report about themselves, a new connection is counted, an unreachable database fails
// the call, the 60 s cache is shared and bypassed by force_refresh, and no secret reaches the
// answer. MongoDB and Firebase run against their protocol fakes.
#include <libpq-fe.h>
#include <mysql.h>

#include <future>
#include <thread>

#include "../../fakes/fake_firestore_server.hpp"
#include "../../fakes/fake_mongodb_server.hpp"
#include "../../fakes/fake_service_account_key.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::functions::testing {
namespace {

// Spliced into project URLs and connection strings so that tests can check it never shows up in an
// answer or an error.
const std::string kPassword = "Hv7-secret-Pw";

// A libpq session of the test's own, beside the server's pooled one.
class PgSession {
 public:
  // Opens the session at construction and throws with libpq's error text if it fails.
  explicit PgSession(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
  }
  ~PgSession() { PQfinish(conn_); }
  // Runs the SQL, which may be several statements, and returns the first column of the first row,
  // or "" when there are no rows. It throws on any status other than rows or command-done.
  std::string scalar(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
      std::string error = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(error);
    }
    std::string out = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
  }

 private:
  PGconn* conn_;
};

// Opens a fresh connection for each query, with an empty password, and returns the first column of
// the first row, or "" for no row or NULL.
std::string mysql_scalar(const providers::MysqlConfig& c, const std::string& sql) {
  MYSQL* conn = mysql_init(nullptr);
  // Forces TCP so that the host and port in the config are used rather than a local socket.
  unsigned tcp = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(conn, MYSQL_OPT_PROTOCOL, &tcp);
  if (!mysql_real_connect(conn, c.host.c_str(), c.user.c_str(), "", c.database.c_str(), c.port,
                          nullptr, 0) ||
      mysql_real_query(conn, sql.data(), sql.size()) != 0) {
    std::string error = mysql_error(conn);
    mysql_close(conn);
    throw std::runtime_error(error);
  }
  MYSQL_RES* r = mysql_store_result(conn);
  MYSQL_ROW row = mysql_fetch_row(r);
  std::string out = row && row[0] ? row[0] : "";
  mysql_free_result(r);
  mysql_close(conn);
  return out;
}

// The URL with a password in it (the test server trusts loopback, so it is not checked).
std::string with_password(const std::string& url) {
  const auto at = url.find('@');
  return url.substr(0, at) + ":" + kPassword + url.substr(at);
}

class HealthMeasurementTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    register_workspace_health(registry_);
  }

  // force_refresh defaults to true, so every call measures unless a test asks for the cached
  // answer. A null caller means owner_.
  json::object measure(const std::string& project, bool force = true,
                       const http::Caller* caller = nullptr) {
    return fn("workspace-health-proxy", {{"project_id", project}, {"force_refresh", force}},
              caller ? *caller : owner_)
        .as_object();
  }
  // A missing key is recorded as a failure, and -1 is returned so that the comparison also fails
  // instead of throwing.
  static double number(const json::object& o, const char* key) {
    EXPECT_TRUE(o.contains(key)) << key << " missing in " << json::serialize(o);
    return o.contains(key) ? o.at(key).to_number<double>() : -1;
  }
};

TEST_P(HealthMeasurementTest, PostgresFiguresAreTheServersOwnAndANewConnectionCounts) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  test_support::TestDatabase db;
  PgSession mine(db.url());
  mine.scalar(
      "CREATE TABLE readings (id serial PRIMARY KEY, value text); "
      "CREATE VIEW reading_values AS SELECT value FROM readings");
  const std::string project = pg_project(with_password(db.url()), owner_);

  const json::object first = measure(project);
  EXPECT_EQ(str(first, "provider"), "neon");
  EXPECT_EQ(str(first, "provider_label"), "Neon (PostgreSQL)");
  EXPECT_EQ(first.at("cache_hit"), false);
  // Each figure is checked against the database server's own answer over the test's separate
  // session.
  EXPECT_EQ(number(first, "max_connections"), std::stod(mine.scalar("SHOW max_connections")));
  EXPECT_NEAR(number(first, "db_size_mb"),
              std::stod(mine.scalar("SELECT pg_database_size(current_database()) / 1048576.0")),
              0.01);
  EXPECT_EQ(number(first, "table_count"), 1) << "the view is not a table";
  const double active = number(first, "active_connections");
  // At least two sessions are open: the test's own and the one the server used to measure.
  EXPECT_GE(active, 2) << "the test's session and the server's own";

  PgSession second(db.url());
  // Opening one more session raises the live count by exactly one.
  EXPECT_EQ(number(measure(project), "active_connections"), active + 1);

  const std::string text = json::serialize(first);
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  EXPECT_EQ(text.find("postgres://"), std::string::npos) << text;
}

TEST_P(HealthMeasurementTest, CacheIsReusedForSixtySecondsUnlessForced) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  test_support::TestDatabase db;
  // The measurement cache now reads the test clock, so advance controls how old an entry is.
  runtime().health_measurements.set_clock(clock());
  const std::string project = pg_project(db.url(), owner_);

  const json::object fresh = measure(project);
  EXPECT_EQ(fresh.at("cache_hit"), false);
  PgSession extra(db.url());  // changes the live figure, not the cached one

  const json::object cached = measure(project, false);
  EXPECT_EQ(cached.at("cache_hit"), true);
  // The cached answer still shows the old count, even though extra is open.
  EXPECT_EQ(cached.at("active_connections"), fresh.at("active_connections"));

  const json::object forced = measure(project, true);
  EXPECT_EQ(forced.at("cache_hit"), false);
  // A forced call skips the cache and sees extra as one more connection.
  EXPECT_EQ(number(forced, "active_connections"), number(fresh, "active_connections") + 1);

  advance(std::chrono::seconds(60));
  // An entry exactly 60 s old already counts as stale, so the cache lifetime is strictly under 60
  // s.
  EXPECT_EQ(measure(project, false).at("cache_hit"), false) << "60 s old is stale";
}

TEST_P(HealthMeasurementTest, UnreachableOrForeignProjectsFailWithoutSecrets) {
  // free_port gives a port with no listener, so the connection is refused. The URL carries the
  // password so the error text can be checked for it.
  const std::string url = "postgres://postgres:" + kPassword +
                          "@127.0.0.1:" + std::to_string(test_support::free_port()) + "/nothing";
  const std::string away = pg_project(url, owner_);
  const auto [status, message] =
      failure("workspace-health-proxy", {{"project_id", away}, {"force_refresh", true}});
  EXPECT_GE(status, 500);
  EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
  // A failure is not kept: the next call measures again and fails again.
  EXPECT_GE(
      failure("workspace-health-proxy", {{"project_id", away}, {"force_refresh", false}}).first,
      500);

  // Another account's project and text that is not a uuid both answer 404, the same as an unknown
  // project.
  EXPECT_EQ(failure("workspace-health-proxy", {{"project_id", away}}, stranger_).first, 404);
  EXPECT_EQ(failure("workspace-health-proxy", {{"project_id", "not-a-uuid"}}).first, 404);
}

TEST_P(HealthMeasurementTest, MariaDbFiguresAreTheServersOwn) {
  if (mysql_server().empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  MysqlScratch db(mysql_server());
  const auto& c = db.config();
  // Creates the database first; the second admin connection then opens it by name to add the
  // table, two rows and a view.
  providers::testing::MyAdmin(c.host, c.port, c.user).exec("CREATE DATABASE `" + c.database + "`");
  providers::testing::MyAdmin(c.host, c.port, c.user, c.database)
      .exec(
          "CREATE TABLE orders (id int AUTO_INCREMENT PRIMARY KEY, note text);"
          "INSERT INTO orders (note) VALUES ('a'), ('b');"
          "CREATE VIEW notes AS SELECT note FROM orders;");
  const std::string project = mysql_project(db.url(), owner_);

  const json::object m = measure(project);
  EXPECT_EQ(str(m, "provider_label"), "MySQL");
  EXPECT_EQ(str(m, "mysql_host"), c.host);
  EXPECT_EQ(str(m, "mysql_database"), c.database);
  EXPECT_EQ(number(m, "max_connections"), std::stod(mysql_scalar(c, "SELECT @@max_connections")));
  // The expected size uses the same information_schema sum, in MB, with a tolerance of 0.001.
  EXPECT_NEAR(number(m, "db_size_mb"),
              std::stod(mysql_scalar(c,
                                     "SELECT COALESCE(SUM(DATA_LENGTH + INDEX_LENGTH), 0) / "
                                     "1048576 FROM information_schema.TABLES WHERE TABLE_SCHEMA "
                                     "= DATABASE()")),
              0.001);
  // The view is not counted; only orders is.
  EXPECT_EQ(number(m, "table_count"), 1);
  // The count is the whole server's, which other clients share: only its bounds are certain.
  EXPECT_GE(number(m, "active_connections"), 1);
  EXPECT_LE(number(m, "active_connections"), number(m, "max_connections"));
}

TEST_P(HealthMeasurementTest, MongoDbFiguresAndConcurrentCallsShareOneMeasurement) {
  fakes::FakeMongoServer fake;
  const std::string project = add_project(
      owner_, "mongodb", "mongodb", {{"mongodb_uri", fake.uri()}, {"mongodb_database", "shop"}});
  auto provider =
      runtime().providers.mongodb(providers::parse_mongo_config(fake.uri(), "shop"), "setup");
  // run_sql takes a command document here. The two inserts create two collections, orders and
  // users.
  provider->run_sql(R"({"insert": "orders", "documents": [{"n": 1}, {"n": 2}]})");
  provider->run_sql(R"({"insert": "users", "documents": [{"n": 1}]})");

  const json::object m = measure(project);
  EXPECT_EQ(str(m, "provider_label"), "MongoDB");
  EXPECT_EQ(str(m, "mongodb_database"), "shop");
  EXPECT_EQ(number(m, "collection_count"), 2);
  EXPECT_EQ(number(m, "table_count"), 2);
  EXPECT_GT(number(m, "db_size_mb"), 0);
  EXPECT_EQ(str(m, "replica_set_status"), "standalone");

  // Slow replies make the two calls overlap: the second joins the first.
  fake.clear_commands();
  // Each reply takes 200 ms and b starts 100 ms after a, so b arrives while a is still measuring.
  // Although both calls force a refresh, b shares a's measurement: exactly one answer is a cache
  // hit, and dbStats is sent only once.
  fake.set_reply_delay(std::chrono::milliseconds(200));
  auto a = std::async(std::launch::async, [&] { return measure(project); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto b = std::async(std::launch::async, [&] { return measure(project); });
  const json::object ma = a.get(), mb = b.get();
  EXPECT_NE(ma.at("cache_hit"), mb.at("cache_hit"));
  int stats = 0;
  for (const auto& command : fake.commands()) stats += command == "dbStats";
  EXPECT_EQ(stats, 1);
}

TEST_P(HealthMeasurementTest, FirebaseCountsCollectionsAndAuthUsers) {
  const auto key = fakes::make_fake_service_account_key();
  fakes::FakeFirestoreServer fake("shop-fb", "varnel@shop-fb.iam.gserviceaccount.com",
                                  key.public_pem);
  // Points token, Firestore and identity requests at the fake's base URL.
  settings.firebase_token_url = fake.base_url() + "/token";
  settings.firestore_url = fake.base_url() + "/v1";
  settings.identity_toolkit_url = fake.base_url() + "/identity/v1";
  fake.put_document("posts", "p1", {{"title", {{"stringValue", "Hello"}}}});
  fake.put_document("tags", "t1", {{"name", {{"stringValue", "news"}}}});
  // Three accounts, so auth_user_count must come back as 3.
  for (int i = 0; i < 3; ++i) {
    fake.add_user({"uid" + std::to_string(i),
                   "u" + std::to_string(i) + "@example.test",
                   "",
                   "",
                   true,
                   false,
                   {"password"},
                   "1767225600000",
                   ""});
  }
  const std::string project =
      add_project(owner_, "firebase", "firestore",
                  {{"firebase_service_account",
                    key.account("shop-fb", "varnel@shop-fb.iam.gserviceaccount.com")},
                   {"firebase_project_id", "shop-fb"}});

  const json::object m = measure(project);
  EXPECT_EQ(str(m, "provider_label"), "Firebase (Firestore)");
  EXPECT_EQ(str(m, "firebase_project_id"), "shop-fb");
  EXPECT_EQ(number(m, "collection_count"), 2);
  EXPECT_EQ(number(m, "auth_user_count"), 3);
  // A Firebase measurement has no size or connection figures at all.
  EXPECT_FALSE(m.contains("db_size_mb"));
  EXPECT_FALSE(m.contains("active_connections"));
  // The service account's private key is not echoed back in the answer.
  EXPECT_EQ(json::serialize(m).find("PRIVATE KEY"), std::string::npos);
}

// The measurement touches only the user's database; one store suffices.
INSTANTIATE_TEST_SUITE_P(Stores, HealthMeasurementTest, ::testing::Values(Dialect::sqlite),
                         dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
