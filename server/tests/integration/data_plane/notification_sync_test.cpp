// `sync-insert-notifications` against real PostgreSQL and MariaDB databases (and the MongoDB and
// Firestore fakes): baselines first, then one notification per table and kind of change, in the
// owner's inbox with a link that opens the table; resets stay silent and runs are never doubled.
#include <algorithm>
#include <atomic>
#include <future>
#include <map>

#include "../../fakes/fake_firestore_server.hpp"
#include "../../fakes/fake_mongodb_server.hpp"
#include "../../fakes/fake_service_account_key.hpp"
#include "../../fakes/fake_supabase_platform.hpp"
#include "core/ids.hpp"
#include "core/url_encoding.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "jobs/scheduler.hpp"
#include "providers/identifiers.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::functions::testing {
namespace {

using namespace std::chrono_literals;

// One notifications row as the tests read it; metadata is parsed from its JSON text.
struct Notice {
  std::string title, type, table, url, label, user;
  json::object metadata;
};

// Fixture for the notification sync. Each test gets a scheduler on the test clock, so advance()
// moves the time that the 30 s and 10 min gaps are measured against.
class NotificationSyncTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    jobs::SchedulerOptions options;
    options.node = "notification-test";
    options.clock = clock();
    // The scheduler works on *store_ and the fixture's clock, both of which come from the base
    // SetUp.
    scheduler_ = std::make_unique<jobs::Scheduler>(*store_, options);
  }
  void TearDown() override {
    // The scheduler was built over *store_, so it is released before the base fixture tears down.
    scheduler_.reset();
    DataPlaneTest::TearDown();
  }

  // A PostgreSQL database of its own with an admin connection to change it.
  std::string postgres_project() {
    // Each call creates a fresh database and replaces the admin connection, so a test owns the
    // only tables the sync can see.
    pg_db_.emplace();
    pg_ = std::make_unique<providers::testing::PgAdmin>(pg_db_->url());
    return pg_project(pg_db_->url(), owner_);
  }
  // Changes rows and makes the statistics visible at once instead of waiting for the flush.
  void pg(const std::string& statements) {
    pg_->exec(statements);
    pg_->exec("SELECT pg_stat_force_next_flush()");
  }

  // The runtime is built at its first use, after a test has set the provider settings.
  Runtime& attached() {
    // Sets the scheduler on the runtime before each use; runtime() builds it on first call, so
    // provider settings changed earlier in a test still apply.
    runtime().scheduler = scheduler_.get();
    return runtime();
  }

  // The answer carries created, tables_checked and skipped, which the tests read.
  json::object sync(const std::string& project) {
    attached();
    return proxy(project, "sync-insert-notifications").as_object();
  }
  // The next call comes after the 30 s gap.
  json::object sync_later(const std::string& project) {
    advance(31s);
    return sync(project);
  }

  std::vector<Notice> notices(const std::string& project) {
    std::vector<Notice> out;
    for (const auto& r :
         sql("SELECT title, notification_type, table_name, action_url, action_label, metadata, "
             "user_id FROM notifications WHERE project_id = $1",
             {project})
             .rows) {
      // Columns 5 and 6 are swapped into the struct's field order, with metadata last.
      out.push_back({cell(r[0]), cell(r[1]), cell(r[2]), cell(r[3]), cell(r[4]), cell(r[6]),
                     json::parse(cell(r[5])).as_object()});
    }
    // Sorted by title, so the tests can compare against a fixed order: "1 row…" before "2 row…"
    // before "3 new…".
    std::sort(out.begin(), out.end(),
              [](const Notice& a, const Notice& b) { return a.title < b.title; });
    return out;
  }
  std::vector<std::string> titles(const std::string& project) {
    std::vector<std::string> out;
    for (const auto& n : notices(project)) out.push_back(n.title);
    return out;
  }
  void clear_notices(const std::string& project) {
    // Removes the notices only; the baselines stay, so the next run reports just what changed
    // after this point.
    sql("DELETE FROM notifications WHERE project_id = $1", {project});
  }

  std::unique_ptr<jobs::Scheduler> scheduler_;
  std::optional<test_support::TestDatabase> pg_db_;
  std::unique_ptr<providers::testing::PgAdmin> pg_;
};

TEST_P(NotificationSyncTest, PostgresInsertsUpdatesAndDeletesBecomeOneNoticePerTableAndKind) {
  const std::string project = postgres_project();
  pg("CREATE TABLE orders (id serial PRIMARY KEY, total int);"
     "CREATE TABLE customers (id serial PRIMARY KEY, name text);"
     "CREATE TABLE quiet (id int);"
     "INSERT INTO orders (total) SELECT g FROM generate_series(1, 5) g;"
     "INSERT INTO customers (name) VALUES ('Ada'), ('Grace');");

  const json::object first = sync(project);
  // Three tables, including quiet, get baselines and no notices.
  EXPECT_EQ(first.at("created"), 0) << "the first sight only sets baselines";
  EXPECT_EQ(first.at("tables_checked"), 3);
  EXPECT_EQ(first.at("skipped"), false);
  EXPECT_EQ(
      count_of("SELECT count(*) FROM notification_watermarks WHERE project_id = $1", {project}), 3);

  pg("INSERT INTO orders (total) VALUES (10), (11), (12);"
     "UPDATE customers SET name = upper(name);"
     "DELETE FROM orders WHERE id = 1;");
  // The second call comes less than 30 s after the first and is skipped without reading the
  // database.
  EXPECT_EQ(sync(project).at("skipped"), true) << "under 30 s after the last run";
  const json::object second = sync_later(project);
  EXPECT_EQ(second.at("created"), 3);
  EXPECT_EQ(second.at("skipped"), false);

  const auto got = notices(project);
  ASSERT_EQ(got.size(), 3u);
  struct Expected {
    const char* title;
    const char* type;
    const char* table;
    std::int64_t delta, previous, current;
  };
  // previous and current are counts per kind of change: the inserts go from 5 to 8 (delta 3), and
  // the updates and deletes start from 0. quiet changed nothing, so it gets no notice.
  const Expected expected[] = {
      {"1 row(s) deleted from orders", "row_deleted", "orders", 1, 0, 1},
      {"2 row(s) updated in customers", "row_updated", "customers", 2, 0, 2},
      {"3 new row(s) in orders", "row_inserted", "orders", 3, 5, 8},
  };
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(got[i].title, expected[i].title);
    EXPECT_EQ(got[i].type, expected[i].type);
    EXPECT_EQ(got[i].table, expected[i].table);
    // The link is the table route under the project, with the table name as its last segment.
    EXPECT_EQ(got[i].url, "/project/" + project + "/table/" + expected[i].table);
    EXPECT_EQ(got[i].label, "View table");
    EXPECT_EQ(got[i].user, owner_.user_id);
    EXPECT_EQ(got[i].metadata.at("delta"), expected[i].delta);
    EXPECT_EQ(got[i].metadata.at("previous"), expected[i].previous);
    EXPECT_EQ(got[i].metadata.at("current"), expected[i].current);
    EXPECT_EQ(got[i].metadata.at("provider"), "neon");
  }

  // Nothing changed: nothing new.
  EXPECT_EQ(sync_later(project).at("created"), 0);
  // The housekeeping reads are not the user's queries.
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1", {project}),
            0);
}

// After pg_stat_reset the insert count falls from 2 to 1, below its baseline. That run stays
// silent and takes 1 as the new baseline, so two more inserts give 3 − 1 = 2 new rows.
TEST_P(NotificationSyncTest, AStatisticsResetIsSilentAndCountingGoesOnFromThere) {
  const std::string project = postgres_project();
  pg("CREATE TABLE orders (id serial PRIMARY KEY);"
     "INSERT INTO orders DEFAULT VALUES; INSERT INTO orders DEFAULT VALUES;");
  sync(project);
  pg("SELECT pg_stat_reset(); INSERT INTO orders DEFAULT VALUES;");
  EXPECT_EQ(sync_later(project).at("created"), 0);
  pg("INSERT INTO orders DEFAULT VALUES; INSERT INTO orders DEFAULT VALUES;");
  sync_later(project);
  EXPECT_EQ(titles(project), std::vector<std::string>{"2 new row(s) in orders"});
}

TEST_P(NotificationSyncTest, AtMostTwentyNoticesKeepingTheLargestChanges) {
  const std::string project = postgres_project();
  std::string create;
  // Table tN later gets N rows.
  for (int i = 1; i <= 25; ++i) create += "CREATE TABLE t" + std::to_string(i) + " (n int);";
  pg(create);
  sync(project);
  std::string inserts;
  for (int i = 1; i <= 25; ++i) {
    inserts += "INSERT INTO t" + std::to_string(i) + " SELECT generate_series(1, " +
               std::to_string(i) + ");";
  }
  pg(inserts);
  // 25 tables changed, but only 20 notices are made: the largest changes, t6 to t25, each appear
  // exactly once, and t1 to t5 get none.
  EXPECT_EQ(sync_later(project).at("created"), 20);
  std::vector<std::string> tables;
  for (const auto& n : notices(project)) tables.push_back(n.table);
  for (int i = 1; i <= 25; ++i) {
    const bool kept = std::count(tables.begin(), tables.end(), "t" + std::to_string(i)) == 1;
    EXPECT_EQ(kept, i > 5) << "t" << i;
  }
  // All baselines moved on, reported or not: the next run has nothing left to say.
  EXPECT_EQ(sync_later(project).at("created"), 0);
}

TEST_P(NotificationSyncTest, TableNamesWithQuotesSpacesPercentAndSlashGiveWorkingLinks) {
  const std::string project = postgres_project();
  struct Name {
    std::string table;
    std::string segment;
  };
  // Each table name is paired with its expected route segment: space becomes %20, the quotes %27
  // and %22, % becomes %25, and / ? # become %2F %3F %23.
  const std::vector<Name> names = {{"order items", "order%20items"},
                                   {"it's \"quoted\"", "it%27s%20%22quoted%22"},
                                   {"100% done", "100%25%20done"},
                                   {"a/b?c#d", "a%2Fb%3Fc%23d"}};
  for (const auto& n : names) {
    pg("CREATE TABLE " + providers::quote_pg_identifier(n.table) + " (n int)");
  }
  sync(project);
  for (const auto& n : names) {
    pg("INSERT INTO " + providers::quote_pg_identifier(n.table) + " VALUES (1)");
  }
  sync_later(project);
  const auto got = notices(project);
  ASSERT_EQ(got.size(), names.size());
  for (const auto& n : names) {
    SCOPED_TRACE(n.table);
    const auto it =
        std::find_if(got.begin(), got.end(), [&](const Notice& x) { return x.table == n.table; });
    ASSERT_NE(it, got.end());
    const std::string prefix = "/project/" + project + "/table/";
    EXPECT_EQ(it->url, prefix + n.segment);
    // The route's segment decodes back to the table, and the table opens under that name.
    const auto decoded = core::percent_decode(it->url.substr(prefix.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, n.table);
    EXPECT_EQ(proxy(project, "table-data", {{"table", *decoded}}).at("data").as_array().size(), 1u);
  }
}

// Six callers start together after the gap. At least one must run, every run that did not skip
// reports the single insert, and the inbox ends up with exactly one notice.
TEST_P(NotificationSyncTest, ConcurrentCallersShareOneRun) {
  const std::string project = postgres_project();
  pg("CREATE TABLE orders (id serial PRIMARY KEY);");
  sync(project);
  pg("INSERT INTO orders DEFAULT VALUES;");
  advance(31s);
  std::vector<std::future<json::object>> calls;
  for (int i = 0; i < 6; ++i) {
    // The lambdas capture by reference; every future is joined in the loop below, before project
    // goes out of scope.
    calls.push_back(std::async(std::launch::async, [&] { return sync(project); }));
  }
  int ran = 0;
  for (auto& c : calls) {
    const json::object answer = c.get();
    if (answer.at("skipped") == false) {
      ++ran;
      EXPECT_EQ(answer.at("created"), 1);
    }
  }
  EXPECT_GE(ran, 1);
  EXPECT_EQ(titles(project), std::vector<std::string>{"1 new row(s) in orders"});
}

TEST_P(NotificationSyncTest, AFailingDatabaseIsLoggedWithoutSecretsAndKeepsItsBaselines) {
  const std::string project = postgres_project();
  pg("CREATE TABLE orders (id serial PRIMARY KEY);");
  sync(project);
  const std::string before =
      cell(sql("SELECT checked_at FROM notification_watermarks WHERE project_id = $1", {project})
               .rows.at(0)
               .at(0));
  // The database goes away between two checks.
  set_credentials(
      project, {{"connection_string", test_support::TestDatabase::admin_url()->substr(
                                          0, test_support::TestDatabase::admin_url()->rfind('/')) +
                                          "/varnel_gone_" + core::new_uuid().substr(0, 8)}});
  advance(31s);
  attached();
  const auto [status, message] =
      failure("project-proxy", {{"project_id", project}, {"action", "sync-insert-notifications"}});
  EXPECT_GE(status, 400);
  // checked_at is unchanged, so the failed run moved no baseline.
  EXPECT_EQ(
      cell(sql("SELECT checked_at FROM notification_watermarks WHERE project_id = $1", {project})
               .rows.at(0)
               .at(0)),
      before);
  const auto logged = sql(
      "SELECT level, message FROM project_logs WHERE project_id = $1 AND source = 'notifications'",
      {project});
  // The failure is logged exactly once at error level, and the message holds no connection URL.
  ASSERT_EQ(logged.rows.size(), 1u);
  EXPECT_EQ(cell(logged.rows[0][0]), "error");
  EXPECT_EQ(cell(logged.rows[0][1]).find("postgres://"), std::string::npos);
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1", {project}),
            0);
}

TEST_P(NotificationSyncTest, CallersOtherThanTheOwnerAndUnknownActionsAreRefused) {
  const std::string project = postgres_project();
  struct Case {
    json::object body;
    const http::Caller* caller;
    int status;
  };
  // A stranger and an unknown project both get 404; the action name missing its final "s" gets
  // 400.
  const Case cases[] = {
      {{{"project_id", project}, {"action", "sync-insert-notifications"}}, &stranger_, 404},
      {{{"project_id", core::new_uuid()}, {"action", "sync-insert-notifications"}}, &owner_, 404},
      {{{"project_id", project}, {"action", "sync-insert-notification"}}, &owner_, 400},
  };
  attached();
  for (const auto& c : cases) {
    SCOPED_TRACE(json::serialize(c.body));
    EXPECT_EQ(failure("project-proxy", c.body, *c.caller).first, c.status);
  }
  EXPECT_EQ(count_of("SELECT count(*) FROM notifications WHERE project_id = $1", {project}), 0);
}

TEST_P(NotificationSyncTest, MariaDbAutoIncrementAndCountsShowInsertsAndDeletes) {
  // Runs only when a MySQL-compatible server URL is configured.
  if (mysql_server().empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  MysqlScratch db(mysql_server());
  const auto& c = db.config();
  // The database is created through a server-level connection first, then opened by name for the
  // changes.
  providers::testing::MyAdmin(c.host, c.port, c.user).exec("CREATE DATABASE `" + c.database + "`");
  providers::testing::MyAdmin my(c.host, c.port, c.user, c.database);
  my.exec(
      "CREATE TABLE orders (id int AUTO_INCREMENT PRIMARY KEY, total int);"
      "CREATE TABLE tags (name varchar(40) PRIMARY KEY);"
      "INSERT INTO orders (total) VALUES (1), (2), (3);"
      "INSERT INTO tags VALUES ('a'), ('b');");
  const std::string project = mysql_project(db.url(), owner_);

  const json::object first = sync(project);
  EXPECT_EQ(first.at("created"), 0);
  EXPECT_EQ(first.at("tables_checked"), 2);

  // orders gets 4 inserts and 1 delete, and tags gets 3 inserts, giving 3 notices: one per table
  // and kind.
  my.exec(
      "INSERT INTO orders (total) VALUES (4), (5), (6), (7);"
      "DELETE FROM orders WHERE id = 1;"
      "INSERT INTO tags VALUES ('c'), ('d'), ('e');");
  EXPECT_EQ(sync_later(project).at("created"), 3);
  EXPECT_EQ(titles(project),
            (std::vector<std::string>{"1 row(s) deleted from orders", "3 new row(s) in tags",
                                      "4 new row(s) in orders"}));
  const auto got = notices(project);
  EXPECT_EQ(got[0].metadata.at("provider"), "mysql");

  clear_notices(project);
  // Deleting 2 tags, after the inbox has been cleared, gives exactly one deletion notice.
  my.exec("DELETE FROM tags WHERE name IN ('a', 'b')");
  sync_later(project);
  EXPECT_EQ(titles(project), std::vector<std::string>{"2 row(s) deleted from tags"});
}

TEST_P(NotificationSyncTest, MongoDbCollectionsCountedUpAndDown) {
  fakes::FakeMongoServer server;
  const std::string database = "varnel_ns_" + core::new_uuid().substr(0, 8);
  const std::string project =
      add_project(owner_, "mongodb", "mongodb",
                  {{"mongodb_uri", server.uri()}, {"mongodb_database", database}});
  // The baseline is one document; three inserts after it give "3 new".
  proxy(project, "mongodb-create-collection", {{"payload", {{"collection", "orders"}}}});
  auto insert = [&](int n) {
    proxy(project, "insert-row", {{"table", "orders"}, {"payload", {{"values", {{"n", n}}}}}});
  };
  insert(1);
  sync(project);
  for (int i = 2; i <= 4; ++i) insert(i);
  sync_later(project);
  EXPECT_EQ(titles(project), std::vector<std::string>{"3 new row(s) in orders"});
  clear_notices(project);
  // A raw delete command with limit 1 removes a single document, taking the count from 4 to 3.
  runtime()
      .providers
      .mongodb(providers::parse_mongo_config(server.uri(), database), "notification-test")
      ->run_sql(R"({"delete": "orders", "deletes": [{"q": {"n": 2}, "limit": 1}]})");
  sync_later(project);
  EXPECT_EQ(titles(project), std::vector<std::string>{"1 row(s) deleted from orders"});
}

TEST_P(NotificationSyncTest, SupabaseWithoutATokenComparesExactRestCounts) {
  using Fake = fakes::FakeSupabasePlatform;
  const std::string key = "service-role-key-for-tests";
  Fake fake(key, "", "ref");
  auto todos = [](int rows) {
    Fake::Table table;
    table.columns = {{"id", "bigint", true, true, std::nullopt}};
    for (int i = 1; i <= rows; ++i) table.rows.push_back(json::object{{"id", i}});
    return table;
  };
  fake.add_table("todos", todos(2));
  const std::string project =
      add_project(owner_, "supabase", "postgres",
                  {{"supabase_url", fake.base_url()}, {"service_role_key", key}});

  EXPECT_EQ(sync(project).at("tables_checked"), 1);
  EXPECT_TRUE(titles(project).empty()) << "the first check only records the counts";
  fake.add_table("todos", todos(5));
  sync_later(project);
  EXPECT_EQ(titles(project), std::vector<std::string>{"3 new row(s) in todos"});
  clear_notices(project);
  fake.add_table("todos", todos(4));
  sync_later(project);
  EXPECT_EQ(titles(project), std::vector<std::string>{"1 row(s) deleted from todos"});
}

TEST_P(NotificationSyncTest, FirestoreIsCheckedAtMostOnceInTenMinutes) {
  const std::string fb_project = "shop-fb";
  const std::string email = "varnel@shop-fb.iam.gserviceaccount.com";
  const auto key = fakes::make_fake_service_account_key();
  fakes::FakeFirestoreServer fake(fb_project, email, key.public_pem);
  // The three URLs point at the fake; they are set before the runtime is first built in sync().
  settings.firebase_token_url = fake.base_url() + "/token";
  settings.firestore_url = fake.base_url() + "/v1";
  settings.identity_toolkit_url = fake.base_url() + "/identity/v1";
  const std::string project =
      add_project(owner_, "firebase", "firestore",
                  {{"firebase_service_account", key.account(fb_project, email)},
                   {"firebase_project_id", fb_project}});
  auto post = [&](int i) {
    fake.put_document("posts", "p" + std::to_string(i), {{"n", {{"integerValue", "1"}}}});
  };
  post(1);
  EXPECT_EQ(sync(project).at("tables_checked"), 1);
  post(2);
  post(3);
  // 31 s after the first check the run is skipped, because Firestore is read at most once every 10
  // minutes.
  EXPECT_EQ(sync_later(project).at("skipped"), true) << "billed reads: not within 10 minutes";
  advance(10min);
  // 10 min 31 s after the first check the run goes ahead, and the count goes from 1 to 3, one
  // notice with 2 new rows.
  EXPECT_EQ(sync(project).at("created"), 1);
  EXPECT_EQ(titles(project), std::vector<std::string>{"2 new row(s) in posts"});
}

// Runs every notification test against both a SQLite and a PostgreSQL store.
INSTANTIATE_TEST_SUITE_P(Stores, NotificationSyncTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
