// Reads through the data-plane functions against the shared demo databases (PostgreSQL and
// MariaDB, with the 1,000,000-row table): schema sync, pages, search, sort, counts, columns.
#include <algorithm>
#include <future>

#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

enum class Engine { postgres, mysql };

class ReadActionsTest : public DataPlaneTest {
 protected:
  // Runs the base setup first and stops if it marked the test skipped. The MySQL URL and project
  // stay empty when mysql_server() is empty, so every later MySQL branch is skipped instead of
  // failing. Both projects are created for owner_.
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    pg_url_ = test_support::shared_postgres_fixture();
    my_url_ = mysql_server().empty() ? "" : test_support::shared_mysql_fixture();
    pg_ = pg_project(pg_url_, owner_);
    if (!my_url_.empty()) my_ = mysql_project(my_url_, owner_);
  }

  // The project of an engine; skips when that server is not configured.
  std::string project(Engine engine) {
    // An empty id means "not configured". Each engine loop checks for it and moves on with
    // `continue`, so a PostgreSQL-only run still covers every PostgreSQL case.
    if (engine == Engine::mysql && my_.empty()) return {};
    return engine == Engine::postgres ? pg_ : my_;
  }

  // Reads the single cache row for a project and returns it as one object: the two JSON columns
  // parsed and last_synced_at kept as text. An empty object means no row exists. Because tests
  // compare whole objects, an equality check covers all three fields at once.
  json::object cache_of(const std::string& project) {
    const auto r =
        sql("SELECT schema_json, tables, last_synced_at FROM db_schema_cache WHERE "
            "db_connection_id = $1",
            {project});
    if (r.rows.empty()) return {};
    return {{"schema_json", json::parse(cell(r.rows[0][0]))},
            {"tables", json::parse(cell(r.rows[0][1]))},
            {"last_synced_at", cell(r.rows[0][2])}};
  }

  // Scans the array linearly by "name" and returns a pointer into `tables`. That pointer is only
  // valid while `tables` lives. It returns nullptr when the name is absent, which is why callers
  // ASSERT_NE before dereferencing.
  static const json::object* table_entry(const json::value& tables, const std::string& name) {
    for (const auto& t : tables.as_array()) {
      if (t.as_object().at("name") == name.c_str()) return &t.as_object();
    }
    return nullptr;
  }

  // The "<missing>" sentinel cannot equal a real expected string, so an absent column fails the
  // EXPECT with a readable value. An absent table name instead throws from at().
  static std::string extra_of(const json::object& schema, const std::string& table,
                              const std::string& column) {
    for (const auto& c : schema.at("columnsByTable").at(table).as_array()) {
      if (c.at("column_name") == column.c_str()) return std::string(c.at("extra").as_string());
    }
    return "<missing>";
  }

  // Connection URLs of the shared servers and the ids of the two demo projects. The MySQL pair
  // stays empty without a MySQL server.
  std::string pg_url_, my_url_, pg_, my_;
};

TEST_P(ReadActionsTest, SchemaSyncStoresTablesColumnsAndEstimates) {
  for (Engine engine : {Engine::postgres, Engine::mysql}) {
    const std::string id = project(engine);
    if (id.empty()) continue;
    SCOPED_TRACE(engine == Engine::postgres ? "postgres" : "mysql");
    const json::value answer = fn("schema-sync", {{"project_id", id}});
    EXPECT_EQ(answer.at("success"), true);

    const json::object cache = cache_of(id);
    ASSERT_FALSE(cache.empty());
    EXPECT_FALSE(cache.at("last_synced_at").as_string().empty());
    const json::object& schema = cache.at("schema_json").as_object();
    EXPECT_EQ(cache.at("tables"), schema.at("tables"));  // the older column holds the same list

    const json::value& tables = schema.at("tables");
    const auto* big = table_entry(tables, "big_readings");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->at("type"), "BASE TABLE");
    // The catalogue's estimate, not an exact count: close to the million rows.
    const auto rows = big->at("row_count").to_number<std::int64_t>();
    // The bounds accept any estimate within a factor of two of the 1,000,000 rows. For example,
    // 998,000 passes, while 400,000 or 2,100,000 fail.
    EXPECT_GT(rows, 500'000);
    EXPECT_LT(rows, 2'000'000);
    ASSERT_NE(table_entry(tables, "order_totals"), nullptr);
    EXPECT_EQ(table_entry(tables, "order_totals")->at("type"), "VIEW");
    ASSERT_NE(table_entry(tables, test_support::kHostileTable), nullptr);

    std::int64_t base = 0, views = 0;
    // Anything whose type is not "VIEW" counts as a base table. So table_count must equal all the
    // other entries; for instance, seven entries with two views give 5 and 2.
    for (const auto& t : tables.as_array()) (t.at("type") == "VIEW" ? views : base)++;
    EXPECT_EQ(schema.at("table_count").as_int64(), base);
    EXPECT_EQ(schema.at("view_count").as_int64(), views);

    EXPECT_EQ(extra_of(schema, "users", "nickname"), "null");
    // Column "extra" text comes from each engine's own catalogue. PostgreSQL shows the default
    // with its type cast, and MySQL shows the bare literal.
    EXPECT_EQ(extra_of(schema, "orders", "status"),
              engine == Engine::postgres ? "not null 'pending'::text" : "not null 'pending'");
    EXPECT_EQ(extra_of(schema, "orders", "id"),
              engine == Engine::postgres ? "not null generated always as identity primary key"
                                         : "not null auto_increment primary key");

    const auto jobs =
        sql("SELECT status, error, completed_at FROM schema_sync_jobs WHERE "
            "db_connection_id = $1",
            {id});
    // The single sync in this iteration must leave exactly one job row for the project. That row
    // must have status "success" and a completed_at set.
    ASSERT_EQ(jobs.rows.size(), 1u);
    EXPECT_EQ(cell(jobs.rows[0][0]), "success");
    EXPECT_FALSE(cell(jobs.rows[0][2]).empty());
  }
}

TEST_P(ReadActionsTest, AFailedSyncKeepsTheGoodCacheAndRecordsTheError) {
  // The first sync makes a good cache to compare against. The credentials are then pointed at a
  // database that does not exist on the same server, so the second sync fails on connect.
  fn("schema-sync", {{"project_id", pg_}});
  const json::object before = cache_of(pg_);
  set_credentials(pg_, {{"connection_string",
                         providers::testing::pg_url(pg_url_, "varnel_no_such_database_dp")}});
  const auto [status, message] = failure("schema-sync", {{"project_id", pg_}});
  EXPECT_EQ(status, 502);
  EXPECT_NE(message.find("varnel_no_such_database_dp"), std::string::npos) << message;
  // A failed sync must not touch the cache: all three fields equal the snapshot. Jobs ordered by
  // started_at put the failed run second, with status "error" and a non-empty message.
  EXPECT_EQ(cache_of(pg_), before);
  const auto jobs =
      sql("SELECT status, error FROM schema_sync_jobs WHERE db_connection_id = $1 "
          "ORDER BY started_at",
          {pg_});
  ASSERT_EQ(jobs.rows.size(), 2u);
  EXPECT_EQ(cell(jobs.rows[1][0]), "error");
  EXPECT_FALSE(cell(jobs.rows[1][1]).empty());
}

TEST_P(ReadActionsTest, ConcurrentSyncsAllSucceedAndLeaveOneCacheRow) {
  std::vector<std::future<json::value>> runs;
  for (int i = 0; i < 4; ++i) {
    // Each run gets its own thread through std::launch::async, so the four syncs really overlap.
    // The lambda captures by reference, which stays valid because every future is joined by get()
    // below.
    runs.push_back(std::async(std::launch::async, [&] {
      return fn("schema-sync", {{"project_id", pg_}});
    }));
  }
  for (auto& r : runs) EXPECT_EQ(r.get().at("success"), true);
  // Overlapping syncs must neither insert duplicate cache rows nor leave any job in a non-success
  // state.
  EXPECT_EQ(count_of("SELECT count(*) FROM db_schema_cache WHERE db_connection_id = $1", {pg_}), 1);
  EXPECT_EQ(count_of("SELECT count(*) FROM schema_sync_jobs WHERE db_connection_id = $1 AND "
                     "status <> 'success'",
                     {pg_}),
            0);
}

// One table-data request over the six-row users table. `count` is the total of matching rows, not
// the page length, so a page past the end still reports 6.
struct PageCase {
  const char* name;
  json::object fields;
  std::vector<std::string> emails;  // expected `email` column, in order
  std::int64_t count;
};

TEST_P(ReadActionsTest, PagesSearchAndSortUsers) {
  // Worked examples: limit 2 with offset 4 returns the fifth and sixth rows. Offset 40 returns no
  // rows but count 6. A search with no match gives an empty list and count 0. Search terms
  // containing %, _ and a backslash must match only the row holding that character, not act as
  // patterns.
  const std::vector<PageCase> cases = {
      {"first page in key order", {{"limit", 2}}, {"ada@example.com", "grace@example.com"}, 6},
      {"last page", {{"limit", 2}, {"offset", 4}}, {"percent@example.com", "emoji@example.com"}, 6},
      {"past the end", {{"limit", 2}, {"offset", 40}}, {}, 6},
      {"sorted descending",
       {{"limit", 3}, {"order_by", "email"}, {"order_dir", "desc"}},
       {"zoe@example.com", "percent@example.com", "li@example.com"},
       6},
      {"nulls sort last",
       {{"limit", 6}, {"order_by", "nickname"}},
       {"grace@example.com", "li@example.com", "ada@example.com", "zoe@example.com",
        "percent@example.com", "emoji@example.com"},
       6},
      {"direction without a column is ignored",
       {{"limit", 1}, {"order_dir", "desc"}},
       {"ada@example.com"},
       6},
      {"search is case-insensitive over every column",
       {{"search", "GRACE"}},
       {"grace@example.com"},
       1},
      {"percent is literal", {{"search", "%"}}, {"percent@example.com"}, 1},
      {"underscore is literal", {{"search", "_"}}, {"percent@example.com"}, 1},
      {"backslash is literal", {{"search", "\\"}}, {"percent@example.com"}, 1},
      {"unicode", {{"search", "ström"}}, {"zoe@example.com"}, 1},
      {"emoji", {{"search", "🚀"}}, {"emoji@example.com"}, 1},
      {"one column", {{"search", "example"}, {"search_column", "full_name"}}, {}, 0},
      {"listed columns",
       {{"search", "dragon"}, {"search_columns", json::array{"email", "nickname"}}},
       {"li@example.com"},
       1},
      {"search inside json", {{"search", "poetry"}}, {"ada@example.com"}, 1},
      {"quote in the term", {{"search", "x' OR '1'='1"}}, {}, 0},
  };
  for (Engine engine : {Engine::postgres, Engine::mysql}) {
    const std::string id = project(engine);
    if (id.empty()) continue;
    // Every case runs against each configured engine, and the trace names both, so a failure shows
    // which engine and case broke.
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(engine == Engine::postgres ? "postgres: " : "mysql: ") + c.name);
      json::object fields = c.fields;
      fields["table"] = "users";
      // Cases without a limit get 25, more than the six rows, so a search result is never cut
      // short by paging.
      if (!fields.contains("limit")) fields["limit"] = 25;
      const json::value page = proxy(id, "table-data", fields);
      EXPECT_EQ(column(page.at("data"), "email"), c.emails);
      EXPECT_EQ(page.at("count").to_number<std::int64_t>(), c.count);
    }
  }
}

TEST_P(ReadActionsTest, BadPageRequestsAreRefusedWithTheirReason) {
  struct Case {
    json::object fields;
    int status;
    std::string mentions;
  };
  // Each bad request must be refused with the expected status, and its message must quote the
  // offending input. Malformed values give 400. Names that do not exist give 404, including a
  // table name carrying appended SQL.
  const std::vector<Case> cases = {
      {{{"table", "users"}, {"order_by", "email"}, {"order_dir", "sideways"}}, 400, "order_dir"},
      {{{"table", "users"}, {"order_by", "no_such_column"}}, 404, "no_such_column"},
      {{{"table", "users"}, {"search", "a"}, {"search_column", "nope"}}, 404, "nope"},
      {{{"table", "users; DROP TABLE users"}}, 404, "users; DROP TABLE users"},
      {{{"table", "users"}, {"limit", "ten"}}, 400, "limit"},
      {{}, 400, "table"},
  };
  for (const auto& c : cases) {
    json::object body = c.fields;
    body["project_id"] = pg_;
    body["action"] = "table-data";
    const auto [status, message] = failure("project-proxy", body);
    EXPECT_EQ(status, c.status) << json::serialize(c.fields);
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
  }
  // Users still has six rows afterwards, showing the "DROP TABLE" text was treated as a name and
  // never run.
  EXPECT_EQ(proxy(pg_, "table-data", {{"table", "users"}}).at("count"), 6);
}

TEST_P(ReadActionsTest, HostileNamesAreQuotedNotRun) {
  for (Engine engine : {Engine::postgres, Engine::mysql}) {
    const std::string id = project(engine);
    if (id.empty()) continue;
    // The hostile table and column names from test_support are used as table, search column and
    // sort column at once. The quoted search term must match literally, finding only the one row
    // whose value is that exact text.
    const json::value page = proxy(id, "table-data",
                                   {{"table", test_support::kHostileTable},
                                    {"search", "' OR '1'='1"},
                                    {"search_column", test_support::kHostileColumn},
                                    {"order_by", test_support::kHostileColumn},
                                    {"order_dir", "desc"}});
    EXPECT_EQ(page.at("count"), 1);
    EXPECT_EQ(column(page.at("data"), test_support::kHostileColumn),
              std::vector<std::string>{"x' OR '1'='1"});
    // The users table is unchanged, so nothing in the hostile request was executed.
    EXPECT_EQ(proxy(id, "table-data", {{"table", "users"}}).at("count"), 6);
  }
}

TEST_P(ReadActionsTest, BigTablePagesCountExactlyOrSayTheyEstimate) {
  for (Engine engine : {Engine::postgres, Engine::mysql}) {
    const std::string id = project(engine);
    if (id.empty()) continue;
    // Three access patterns on the big table: a deep offset, a sort on a non-key column, and a
    // search on one column. Each must still fill a 25-row page.
    for (json::object fields :
         {json::object{{"offset", 500'000}},
          json::object{{"order_by", "reading"}, {"order_dir", "desc"}},
          json::object{{"search", "sensor-42"}, {"search_column", "sensor"}}}) {
      fields["table"] = "big_readings";
      fields["limit"] = 25;
      const json::value page = proxy(id, "table-data", fields);
      EXPECT_EQ(page.at("data").as_array().size(), 25u);
      const auto count = page.at("count").to_number<std::int64_t>();
      const std::int64_t exact = fields.contains("search") ? 10'000 : 1'000'000;
      // A count flagged as an estimate only has to exceed half the true total: over 500,000
      // unfiltered, or over 5,000 for the 10,000 sensor-42 rows. An unflagged count must be exact.
      if (page.as_object().contains("count_is_estimate")) {
        EXPECT_GT(count, exact / 2);  // the planner's guess, flagged
      } else {
        EXPECT_EQ(count, exact);
      }
    }
    // The middle page is the rows with those keys.
    const json::value middle =
        proxy(id, "table-data", {{"table", "big_readings"}, {"limit", 2}, {"offset", 500'000}});
    // Offset 500,000 with limit 2 must give ids 500001 and 500002. So with no order_by, rows come
    // back in key order.
    EXPECT_EQ(column(middle.at("data"), "id"), (std::vector<std::string>{"500001", "500002"}));
  }
}

TEST_P(ReadActionsTest, CountFallsBackToTheFlaggedEstimateWhenItRunsOutOfTime) {
  // Uses PostgreSQL only. On slow_readings the exact count runs out of time, so the page still has
  // its 25 rows but the count is flagged as an estimate and is at least one page.
  const json::value page = proxy(pg_, "table-data", {{"table", "slow_readings"}, {"limit", 25}});
  EXPECT_EQ(page.at("data").as_array().size(), 25u);
  EXPECT_EQ(page.at("count_is_estimate"), true);
  EXPECT_GE(page.at("count").to_number<std::int64_t>(), 25);
}

TEST_P(ReadActionsTest, ListsColumnsStatsAndInfo) {
  const json::value tables = proxy(pg_, "list-tables");
  const auto& names = tables.at("tables").as_array();
  EXPECT_NE(std::find(names.begin(), names.end(), json::value("order_totals")), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), json::value("big_readings")), names.end());

  const json::value columns = proxy(pg_, "schema-columns", {{"table", "orders"}});
  // Columns come back in table order, so the first entry of orders is the id key. Its identity
  // default is reported as text.
  const auto& first = columns.at("columns").as_array().at(0).as_object();
  EXPECT_EQ(first.at("column_name"), "id");
  EXPECT_EQ(first.at("is_nullable"), "NO");
  EXPECT_EQ(first.at("column_default"), "generated always as identity");
  // An unknown table in schema-columns is a 404, as for table-data.
  EXPECT_EQ(failure("project-proxy",
                    {{"project_id", pg_}, {"action", "schema-columns"}, {"table", "nope"}})
                .first,
            404);

  const json::value stats = proxy(pg_, "project-stats");
  EXPECT_GE(stats.at("table_count").as_int64(), 5);
  EXPECT_EQ(stats.at("bucket_count"), 0);
  EXPECT_EQ(stats.at("user_count"), 0);  // no auth.users in this database

  const json::value info = proxy(pg_, "project-info");
  EXPECT_EQ(info.at("status"), "active");
  EXPECT_NE(info.at("db_version").as_string(), "");
  EXPECT_EQ(info.at("name"), "Shop");

  if (!my_.empty()) {
    // MySQL-only actions are checked only when a MySQL project exists. Sending one for the
    // PostgreSQL project is refused with 400.
    const json::value my_tables = proxy(my_, "mysql-get-tables");
    const auto& my_names = my_tables.at("tables").as_array();
    EXPECT_NE(std::find(my_names.begin(), my_names.end(), json::value("orders")), my_names.end());
    const json::value info_my =
        proxy(my_, "mysql-get-table-info", {{"payload", {{"table", "orders"}}}});
    const auto& id = info_my.at("columns").as_array().at(0).as_object();
    EXPECT_EQ(id.at("name"), "id");
    EXPECT_EQ(id.at("isPrimaryKey"), true);
    EXPECT_EQ(id.at("nullable"), false);
    EXPECT_EQ(id.at("extra"), "auto_increment");
    // MySQL actions belong to MySQL projects.
    EXPECT_EQ(failure("project-proxy", {{"project_id", pg_}, {"action", "mysql-get-tables"}}).first,
              400);
  }
}

TEST_P(ReadActionsTest, NeonSchemaServiceAnswersAndRefreshesTheCache) {
  // Besides returning the schema, fetch-schema writes the cache: cached_at must equal the stored
  // last_synced_at.
  const json::value schema =
      fn("fetch-neon-schema", {{"action", "fetch-schema"}, {"project_id", pg_}});
  const auto* users = table_entry(schema.at("tables"), "users");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->at("type"), "BASE TABLE");
  EXPECT_TRUE(users->contains("row_count"));
  EXPECT_GE(schema.at("table_count").as_int64(), 5);
  EXPECT_EQ(schema.at("view_count").as_int64(), 2);
  EXPECT_EQ(schema.at("cached_at"), cache_of(pg_).at("last_synced_at"));

  // Limit 2 with offset 2 over the five orders gives ids 3 and 4, with count 5 as the total.
  const json::value data = fn("fetch-neon-schema", {{"action", "fetch-data"},
                                                    {"project_id", pg_},
                                                    {"table", "orders"},
                                                    {"limit", 2},
                                                    {"offset", 2}});
  EXPECT_EQ(column(data.at("data"), "id"), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(data.at("count"), 5);

  if (!my_.empty()) {
    // The schema service accepts only the PostgreSQL project and refuses the MySQL one with 400.
    EXPECT_EQ(failure("fetch-neon-schema", {{"action", "fetch-schema"}, {"project_id", my_}}).first,
              400);
  }
}

TEST_P(ReadActionsTest, MysqlProxyUsesTheStoredPasswordOfTheCallersOwnProject) {
  if (my_.empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  const auto c = providers::parse_mysql_url(my_url_);
  // The supplied password is deliberately wrong. Rows still come back only because the server
  // matches the caller's own project and its stored password is used instead.
  json::object details{{"host", c.host},
                       {"port", c.port},
                       {"user", c.user},
                       {"password", "ignored-not-used"},
                       {"database", c.database},
                       {"table", "users"},
                       {"limit", 2},
                       {"action", "get_rows"}};
  const json::value rows = fn("mysql-proxy", details);
  EXPECT_EQ(column(rows.at("rows"), "email"),
            (std::vector<std::string>{"ada@example.com", "grace@example.com"}));
  EXPECT_EQ(rows.at("total"), 6);

  const json::value info =
      fn("mysql-proxy", {{"action", "get_table_info"}, {"project_id", my_}, {"table", "users"}});
  const auto& email = info.at("columns").as_array().at(1).as_object();
  EXPECT_EQ(email.at("name"), "email");
  EXPECT_EQ(email.at("type"), "varchar(191)");
  EXPECT_EQ(email.at("nullable"), false);

  // Someone else naming the same server is not let through.
  const auto [status, message] = failure("mysql-proxy", details, stranger_);
  EXPECT_EQ(status, 403);
  EXPECT_EQ(message, "This MySQL server is not one of your projects.");
}

// The whole suite runs once for each store dialect, SQLite and PostgreSQL, with test names
// labelled by dialect_label.
INSTANTIATE_TEST_SUITE_P(Stores, ReadActionsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
