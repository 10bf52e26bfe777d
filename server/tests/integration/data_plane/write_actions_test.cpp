// Row writes, archive-before-delete with restore, the SQL console and access checks, each on a
// fresh copy of the small demo database (PostgreSQL, and MariaDB when configured).
#include <algorithm>

#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

// Each test gets a fresh PostgreSQL copy of the small demo database as a project of owner_;
// pg_admin_ reads that database directly, past the functions under test.
class WriteActionsTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    pg_db_.emplace();
    // The small fixture is the one whose rows the tests count: 6 users, 5 orders and 3 events.
    test_support::build_postgres_fixture(pg_db_->url(), {.big = false});
    pg_ = pg_project(pg_db_->url(), owner_);
    pg_admin_ = std::make_unique<providers::testing::PgAdmin>(pg_db_->url());
  }

  // A MariaDB copy, made on demand (the PostgreSQL one suffices for most tests).
  std::string mysql() {
    // An empty string means no MariaDB server is configured; callers treat it as "no second
    // engine".
    if (mysql_server().empty()) return {};
    // Built at the first call and reused afterwards, so a test makes at most one MariaDB copy.
    if (!my_db_) {
      my_db_.emplace(mysql_server());
      test_support::build_mysql_fixture(my_db_->url(), {.big = false});
      my_ = mysql_project(my_db_->url(), owner_);
    }
    return my_;
  }

  // PostgreSQL always comes first, followed by MariaDB when it is available.
  std::vector<std::string> engines() {
    std::vector<std::string> out{pg_};
    if (!mysql().empty()) out.push_back(my_);
    return out;
  }

  // The search narrows the page to rows matching the id; the loop then keeps only the row whose id
  // equals it exactly, and JSON null means the row is gone, which the delete checks rely on.
  json::value row_by_id(const std::string& project, const std::string& table, std::int64_t id) {
    const json::value page = proxy(project, "table-data",
                                   {{"table", table},
                                    {"search", std::to_string(id)},
                                    {"search_column", "id"},
                                    {"limit", 100}});
    for (const auto& r : page.at("data").as_array()) {
      if (r.at("id").to_number<std::int64_t>() == id) return r;
    }
    return nullptr;
  }

  // Statuses of every logged statement for one project and action; sorting makes the comparison
  // independent of log order.
  std::vector<std::string> log_statuses(const std::string& project, const std::string& action) {
    std::vector<std::string> out;
    for (const auto& r : sql("SELECT status FROM db_query_logs WHERE db_connection_id = $1 AND "
                             "action = $2 ORDER BY created_at",
                             {project, action})
                             .rows) {
      out.push_back(cell(r[0]));
    }
    std::sort(out.begin(), out.end());  // rows written within one millisecond have no order
    return out;
  }

  std::optional<test_support::TestDatabase> pg_db_;
  std::optional<MysqlScratch> my_db_;
  std::unique_ptr<providers::testing::PgAdmin> pg_admin_;
  std::string pg_, my_;
};

TEST_P(WriteActionsTest, InsertUpdateDeleteAndRestoreLoseNothing) {
  for (const std::string& id : engines()) {
    SCOPED_TRACE(id == pg_ ? "postgres" : "mysql");
    const json::value inserted = proxy(id, "insert-row",
                                       {{"table", "users"},
                                        {"payload",
                                         {{"values",
                                           {{"email", "new@example.com"},
                                            {"full_name", "Ünïcode Ñame"},
                                            {"profile", {{"plan", "pro"}, {"seats", 3}}}}}}}});
    const auto& row = inserted.at("row").as_object();
    const std::int64_t new_id = row.at("id").to_number<std::int64_t>();
    // The demo users table has 6 rows, so the inserted one takes id 7.
    EXPECT_EQ(new_id, 7);
    // The JSON profile comes back as an object equal to the one sent, not as text.
    EXPECT_EQ(row.at("profile"), (json::value{{"plan", "pro"}, {"seats", 3}}));

    proxy(id, "update-row",
          {{"table", "users"},
           {"payload",
            {{"match_column", "id"},
             {"match_value", new_id},
             {"values", {{"nickname", "newbie"}}}}}});
    EXPECT_EQ(row_by_id(id, "users", new_id).at("nickname"), "newbie");

    // Deletion goes through the separate safe-delete-row function, which archives the row first
    // and answers with the archive entry's id.
    const json::value gone = fn("safe-delete-row", {{"project_id", id},
                                                    {"table", "users"},
                                                    {"primary_key", "id"},
                                                    {"value", std::to_string(new_id)}});
    const std::string archive_id(gone.at("archive_id").as_string());
    EXPECT_TRUE(row_by_id(id, "users", new_id).is_null());
    // The archive entry keeps the table, the original key, the engine, the full row as JSON, a
    // restored flag and the user who deleted the row.
    const auto entry =
        sql("SELECT table_name, original_id, db_source, record_data, restored, "
            "user_id FROM deleted_records_archive WHERE id = $1",
            {archive_id});
    ASSERT_EQ(entry.rows.size(), 1u);
    EXPECT_EQ(cell(entry.rows[0][0]), "users");
    EXPECT_EQ(cell(entry.rows[0][1]), "7");
    // PostgreSQL projects are recorded under the source name "neon", MariaDB projects under
    // "mysql".
    EXPECT_EQ(cell(entry.rows[0][2]), id == pg_ ? "neon" : "mysql");
    const json::value archived = json::parse(cell(entry.rows[0][3]));
    EXPECT_EQ(archived.at("nickname"), "newbie");
    EXPECT_EQ(archived.at("full_name"), "Ünïcode Ñame");
    // The flag stays false until the restore below.
    EXPECT_FALSE(flag(entry.rows[0][4]));
    EXPECT_EQ(cell(entry.rows[0][5]), owner_.user_id);

    EXPECT_EQ(fn("restore-deleted-record", {{"archive_id", archive_id}}).at("success"), true);
    // The restored row comes back under its old id with every value, including the update made
    // before the delete.
    const json::value back = row_by_id(id, "users", new_id);
    ASSERT_TRUE(back.is_object());
    EXPECT_EQ(back.at("email"), "new@example.com");
    EXPECT_EQ(back.at("full_name"), "Ünïcode Ñame");
    EXPECT_EQ(back.at("nickname"), "newbie");
    EXPECT_EQ(back.at("profile"), (json::value{{"plan", "pro"}, {"seats", 3}}));

    EXPECT_EQ(log_statuses(id, "insert-row"), std::vector<std::string>{"success"});
    EXPECT_EQ(log_statuses(id, "update-row"), std::vector<std::string>{"success"});
    EXPECT_EQ(log_statuses(id, "safe-delete-row"), std::vector<std::string>{"success"});
    // The project log holds one entry per write; the restore shows up as a second insert, giving
    // four entries for four actions.
    std::vector<std::string> activity;
    for (const auto& r :
         sql("SELECT metadata FROM project_logs WHERE project_id = $1", {id}).rows) {
      const json::value m = json::parse(cell(r[0]));
      activity.push_back(std::string(m.at("action").as_string()) + ":" +
                         std::string(m.at("table").as_string()));
    }
    std::sort(activity.begin(), activity.end());
    EXPECT_EQ(activity, (std::vector<std::string>{"delete:users", "insert:users", "insert:users",
                                                  "update:users"}));
  }
}

TEST_P(WriteActionsTest, WritesThatWouldTouchSeveralRowsOrNoneChangeNothing) {
  for (const std::string& id : engines()) {
    SCOPED_TRACE(id == pg_ ? "postgres" : "mysql");
    // A status of 0 accepts any failure from 400 up, and an empty message skips the message check.
    struct Case {
      std::string name;
      json::object body;
      int status;
      std::string message;
    };
    const std::vector<Case> cases = {
        {"update by a shared value",
         {{"action", "update-row"},
          {"table", "orders"},
          {"payload",
           {{"match_column", "status"}, {"match_value", "paid"}, {"values", {{"total", 1}}}}}},
         409,
         "status is not unique here"},
        {"update of a missing row",
         {{"action", "update-row"},
          {"table", "orders"},
          {"payload", {{"match_column", "id"}, {"match_value", 999}, {"values", {{"total", 1}}}}}},
         404,
         "Row not found"},
        {"update of an unknown column",
         {{"action", "update-row"},
          {"table", "orders"},
          {"payload", {{"match_column", "id"}, {"match_value", 1}, {"values", {{"nope", 1}}}}}},
         404,
         "nope"},
        {"insert breaking a unique key",
         {{"action", "insert-row"},
          {"table", "users"},
          {"payload", {{"values", {{"email", "ada@example.com"}}}}}},
         409,
         ""},
        {"insert into a view of a join",
         {{"action", "insert-row"},
          {"table", "order_totals"},
          {"payload", {{"values", {{"email", "x@example.com"}}}}}},
         0,
         ""},
    };
    for (const auto& c : cases) {
      json::object body = c.body;
      // The same body is sent to each engine's project in turn.
      body["project_id"] = id;
      const auto [status, message] = failure("project-proxy", body);
      if (c.status == 0) {
        EXPECT_GE(status, 400) << c.name;
      } else {
        EXPECT_EQ(status, c.status) << c.name << ": " << message;
      }
      if (!c.message.empty()) {
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
      }
    }
    const json::value totals = proxy(id, "table-data", {{"table", "orders"}, {"limit", 10}});
    std::vector<double> amounts;
    for (const auto& r : totals.at("data").as_array()) {
      const auto& t = r.at("total");
      // A null total becomes -1 and a total returned as text is parsed, so both engines compare as
      // numbers: the five orders keep 12.5, 99.99, null, 5 and 1000.
      amounts.push_back(t.is_null()     ? -1
                        : t.is_string() ? std::stod(std::string(t.as_string()))
                                        : t.to_number<double>());
    }
    EXPECT_EQ(amounts, (std::vector<double>{12.5, 99.99, -1, 5, 1000}));
    // Still 6 users, so neither failed insert added a row.
    EXPECT_EQ(proxy(id, "table-data", {{"table", "users"}}).at("count"), 6);
    // All three failed updates ran a statement and are logged as errors.
    EXPECT_EQ(log_statuses(id, "update-row"),
              (std::vector<std::string>{"error", "error", "error"}));
  }
}

TEST_P(WriteActionsTest, SafeDeleteRefusesAmbiguousKeysAndKeepsRowsWhenTheDeleteFails) {
  for (const std::string& id : engines()) {
    SCOPED_TRACE(id == pg_ ? "postgres" : "mysql");
    // Goes through failure, so each call yields the status and message instead of throwing.
    auto del = [&](const std::string& table, const std::string& key, const json::value& value) {
      return failure(
          "safe-delete-row",
          {{"project_id", id}, {"table", table}, {"primary_key", key}, {"value", value}});
    };
    // Two identical rows in a table without a key: neither may go.
    auto [status, message] = del("events", "kind", "login");
    EXPECT_EQ(status, 409);
    EXPECT_NE(message.find("not unique"), std::string::npos) << message;
    // A missing row and an unknown key column both answer 404.
    EXPECT_EQ(del("users", "id", "404").first, 404);
    EXPECT_EQ(del("users", "no_such_column", "1").first, 404);
    // Ada has orders: the database refuses, the entry is taken back, the row stays.
    std::tie(status, message) = del("users", "id", 1);
    EXPECT_GE(status, 400);
    EXPECT_NE(message.find("foreign key"), std::string::npos) << message;
    // The archive entry written before the refused delete is removed again, so nothing of it
    // remains.
    EXPECT_EQ(count_of("SELECT count(*) FROM deleted_records_archive WHERE project_id = $1", {id}),
              0);
    // Both tables keep their row counts: 6 users and 3 events.
    EXPECT_EQ(proxy(id, "table-data", {{"table", "users"}}).at("count"), 6);
    EXPECT_EQ(proxy(id, "table-data", {{"table", "events"}}).at("count"), 3);
    // The unknown column and the refused delete ran statements; both are logged as failures,
    // in the query log and as error lines of the project log, and no row counts as deleted.
    EXPECT_EQ(log_statuses(id, "safe-delete-row"), (std::vector<std::string>{"error", "error"}));
    EXPECT_EQ(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1 AND "
                       "source <> 'sql'",
                       {id}),
              0);
    EXPECT_EQ(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1 AND "
                       "source = 'sql' AND level = 'error'",
                       {id}),
              2);
  }
}

TEST_P(WriteActionsTest, QueryExecRunsSqlAsWrittenWithLimitsAndReadableErrors) {
  // 1500 rows are produced, more than the console returns at once.
  const json::value many = proxy(
      pg_, "query-exec", {{"payload", {{"sql", "SELECT g AS n FROM generate_series(1, 1500) g"}}}});
  EXPECT_EQ(many.at("success"), true);
  // Only 1000 rows are returned, while row_count still reports all 1500 and truncated says the
  // rest was dropped.
  EXPECT_EQ(many.at("rows").as_array().size(), 1000u);
  EXPECT_EQ(many.at("row_count"), 1500);
  EXPECT_EQ(many.at("truncated"), true);

  // A refused statement is an answer the console shows, with the database's own words.
  const json::value bad = proxy(pg_, "query-exec", {{"payload", {{"sql", "SELEC 1"}}}});
  EXPECT_EQ(bad.at("success"), false);
  EXPECT_NE(bad.at("error").as_string().find("syntax error"), json::string::npos);
  EXPECT_FALSE(bad.as_object().contains("error_ref"));

  // DDL refreshes the cached schema before the answer.
  proxy(pg_, "query-exec",
        {{"payload", {{"sql", "CREATE TABLE notes (id int PRIMARY KEY, body text)"}}}});
  // The cached schema row for this project must already list the new table when the call returns.
  const auto cached = json::parse(
      cell(sql("SELECT schema_json FROM db_schema_cache WHERE db_connection_id = $1", {pg_})
               .rows.at(0)
               .at(0)));
  EXPECT_TRUE(cached.at("columnsByTable").as_object().contains("notes"));

  // The three console statements so far, sorted: the failed SELEC and the two that succeeded.
  EXPECT_EQ(log_statuses(pg_, "query-exec"),
            (std::vector<std::string>{"error", "success", "success"}));
  const auto logged =
      sql("SELECT query, error_message FROM db_query_logs WHERE "
          "db_connection_id = $1 AND status = 'error'",
          {pg_});
  // The log keeps the statement exactly as written, next to the database's message.
  EXPECT_EQ(cell(logged.rows.at(0).at(0)), "SELEC 1");
  EXPECT_NE(cell(logged.rows.at(0).at(1)).find("syntax error"), std::string::npos);

  // A statement of only blanks is rejected with 400.
  EXPECT_EQ(failure("project-proxy",
                    {{"project_id", pg_}, {"action", "query-exec"}, {"payload", {{"sql", "  "}}}})
                .first,
            400);
}

TEST_P(WriteActionsTest, QueryExecStopsAtTheConfiguredTimeout) {
  // Set before this test's first call; a 1 second limit is well under the 5 second sleep below.
  settings.sql_timeout_seconds = 1;
  const json::value slow = proxy(pg_, "query-exec", {{"payload", {{"sql", "SELECT pg_sleep(5)"}}}});
  EXPECT_EQ(slow.at("success"), false);
  EXPECT_NE(slow.at("error").as_string().find("time limit"), json::string::npos)
      << json::serialize(slow);
  // The connection is fine afterwards.
  EXPECT_EQ(proxy(pg_, "query-exec", {{"payload", {{"sql", "SELECT 1 AS one"}}}}).at("rows"),
            json::value(json::array{json::object{{"one", 1}}}));
}

TEST_P(WriteActionsTest, MysqlConsoleFailsLoudlyAndRowWritesGoThroughMysqlProxy) {
  // This test needs MariaDB and is skipped without it.
  if (mysql().empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  const json::value ok =
      proxy(my_, "mysql-execute-query",
            {{"payload", {{"sql", "SELECT email FROM users ORDER BY id LIMIT 2"}}}});
  EXPECT_EQ(column(ok.at("rows"), "email"),
            (std::vector<std::string>{"ada@example.com", "grace@example.com"}));
  // Unlike query-exec, this action fails with a 422 error whose message names the missing table.
  const auto [status, message] =
      failure("project-proxy", {{"project_id", my_},
                                {"action", "mysql-execute-query"},
                                {"payload", {{"sql", "SELECT * FROM no_such_table"}}}});
  EXPECT_EQ(status, 422);
  EXPECT_NE(message.find("no_such_table"), std::string::npos) << message;

  // DDL through this action also refreshes the cached schema before the answer.
  proxy(my_, "mysql-execute-query",
        {{"payload", {{"sql", "CREATE TABLE notes (id int PRIMARY KEY)"}}}});
  const auto cached = json::parse(
      cell(sql("SELECT schema_json FROM db_schema_cache WHERE db_connection_id = $1", {my_})
               .rows.at(0)
               .at(0)));
  EXPECT_TRUE(cached.at("columnsByTable").as_object().contains("notes"));

  // The demo has 5 orders, so this insert becomes order 6, which the update below targets; items
  // is sent as a JSON array.
  fn("mysql-proxy", {{"action", "insert_row"},
                     {"project_id", my_},
                     {"table", "orders"},
                     {"row", {{"user_id", 2}, {"status", "new"}, {"items", json::array{1, 2}}}}});
  fn("mysql-proxy", {{"action", "update_row"},
                     {"project_id", my_},
                     {"table", "orders"},
                     {"where", {{"id", 6}}},
                     {"update", {{"status", "shipped"}}}});
  const json::value row = row_by_id(my_, "orders", 6);
  EXPECT_EQ(row.at("status"), "shipped");
  // items round-trips as the same array.
  EXPECT_EQ(row.at("items"), json::value(json::array{1, 2}));
  // A where clause matching several rows, all orders with status paid, is refused with 409.
  EXPECT_EQ(failure("mysql-proxy", {{"action", "update_row"},
                                    {"project_id", my_},
                                    {"table", "orders"},
                                    {"where", {{"status", "paid"}}},
                                    {"update", {{"status", "x"}}}})
                .first,
            409);
}

// A project owned by someone else must be refused exactly like one that does not exist, by every
// function and action.
TEST_P(WriteActionsTest, EveryActionRefusesSomeoneElsesProjectLikeAMissingOne) {
  // A fixed UUID that no project in the store uses.
  const std::string missing = "00000000-0000-4000-8000-000000000000";
  // Covers reads, writes, the console, an unknown action and the other functions that take a
  // project id.
  const std::vector<std::pair<std::string, json::object>> calls = {
      {"project-proxy", {{"action", "list-tables"}}},
      {"project-proxy", {{"action", "table-data"}, {"table", "users"}}},
      {"project-proxy", {{"action", "schema-columns"}, {"table", "users"}}},
      {"project-proxy",
       {{"action", "insert-row"},
        {"table", "users"},
        {"payload", {{"values", {{"email", "e@x.io"}}}}}}},
      {"project-proxy",
       {{"action", "update-row"},
        {"table", "users"},
        {"payload",
         {{"match_column", "id"}, {"match_value", 1}, {"values", {{"nickname", "x"}}}}}}},
      {"project-proxy", {{"action", "project-stats"}}},
      {"project-proxy", {{"action", "project-info"}}},
      {"project-proxy", {{"action", "query-exec"}, {"payload", {{"sql", "DROP TABLE orders"}}}}},
      {"project-proxy", {{"action", "mysql-get-tables"}}},
      {"project-proxy", {{"action", "mysql-get-table-info"}, {"payload", {{"table", "users"}}}}},
      {"project-proxy", {{"action", "mysql-execute-query"}, {"payload", {{"sql", "SELECT 1"}}}}},
      {"project-proxy", {{"action", "no-such-action"}}},
      {"schema-sync", {}},
      {"fetch-neon-schema", {{"action", "fetch-schema"}}},
      {"fetch-neon-schema", {{"action", "fetch-data"}, {"table", "users"}}},
      {"safe-delete-row", {{"table", "users"}, {"primary_key", "id"}, {"value", "6"}}},
      {"mysql-proxy", {{"action", "get_rows"}, {"table", "users"}}},
      {"mysql-proxy", {{"action", "get_table_info"}, {"table", "users"}}},
      {"mysql-proxy",
       {{"action", "insert_row"}, {"table", "users"}, {"row", {{"email", "e@x.io"}}}}},
      {"mysql-proxy",
       {{"action", "update_row"},
        {"table", "users"},
        {"where", {{"id", 1}}},
        {"update", {{"nickname", "x"}}}}},
  };
  for (const auto& [name, fields] : calls) {
    json::object theirs = fields, nobody = fields;
    theirs["project_id"] = pg_;
    nobody["project_id"] = missing;
    // stranger_ addresses owner_'s project; the answer must equal the one for the missing id, so
    // it reveals nothing about the project.
    const auto refused = failure(name, theirs, stranger_);
    EXPECT_EQ(refused, failure(name, nobody, stranger_)) << name << " " << json::serialize(fields);
    EXPECT_EQ(refused, (std::pair<int, std::string>{404, "Project not found"}))
        << name << " " << json::serialize(fields);
    // Without a session nothing is answered either.
    EXPECT_EQ(failure(name, theirs, http::Caller{}).first, 404);
  }
  // After all of these calls the database is unchanged: 5 orders, 6 users, and no nickname set to
  // "x".
  EXPECT_EQ(pg_admin_->value("SELECT count(*) FROM orders"), "5");
  EXPECT_EQ(pg_admin_->value("SELECT count(*) FROM users"), "6");
  EXPECT_EQ(pg_admin_->value("SELECT count(*) FROM users WHERE nickname = 'x'"), "0");
  // No call left a query log line, a schema sync job or an archive entry.
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs"), 0);
  EXPECT_EQ(count_of("SELECT count(*) FROM schema_sync_jobs"), 0);
  EXPECT_EQ(count_of("SELECT count(*) FROM deleted_records_archive"), 0);
}

// Every test runs on a SQLite store and on a PostgreSQL store.
INSTANTIATE_TEST_SUITE_P(Stores, WriteActionsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
