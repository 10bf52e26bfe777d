// Data sync jobs (project-proxy sync-jobs-upsert / sync-jobs-list) on real PostgreSQL and
// MariaDB: rows copied in batches and upserted on the target's key, re-runs that update instead
// of duplicating, and the runs that cannot copy stored with their reason.
#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

// Each test starts on a fresh scratch PostgreSQL database registered as a project of owner_ (pg_);
// the parameter picks only the dialect of the server's own store, not the database being synced.
class SyncJobsTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    // When the base SetUp has skipped the test, stop here so no scratch database is created for a
    // test that will not run.
    if (IsSkipped()) return;
    // Kept in an optional so the database is made only after the skip check, and dropped together
    // with the fixture.
    pg_db_.emplace();
    pg_ = pg_project(pg_db_->url(), owner_);
  }

  // Sends one job through project-proxy with the source project as the addressed project and
  // returns the whole answer; the tests read its "job" member.
  json::value upsert(const std::string& project, const std::string& source_table,
                     const std::string& target_table, const std::string& other = {}) {
    return proxy(project, "sync-jobs-upsert",
                 {{"payload", job(project, source_table, target_table, other)}});
  }
  // An empty other makes the target project the source project, so the copy stays inside one
  // database; every job built here is a manual one.
  static json::object job(const std::string& project, const std::string& source_table,
                          const std::string& target_table, const std::string& other = {}) {
    return {{"source_project_id", project},
            {"target_project_id", other.empty() ? project : other},
            {"source_table", source_table},
            {"target_table", target_table},
            {"mode", "manual"}};
  }
  // The answer must carry a "jobs" array; at() throws and fails the test otherwise.
  json::array jobs(const std::string& project) {
    return proxy(project, "sync-jobs-list").at("jobs").as_array();
  }

  std::optional<test_support::TestDatabase> pg_db_;
  std::string pg_;
};

// `run` executes SQL on the engine's database; the same statements fit both.
void make_people_tables(const std::function<void(const std::string&)>& run, bool mysql) {
  // Source and copy share id, name and age only: only_here exists just in the source and note just
  // in the copy, so a sync can only carry the shared columns and must leave note untouched; no_key
  // has no primary key to upsert on.
  run("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, age INT, "
      "only_here TEXT)");
  run("CREATE TABLE people_copy (id INT PRIMARY KEY, name VARCHAR(40), age INT, note TEXT)");
  run("CREATE TABLE no_key (id INT, name VARCHAR(40))");
  // Both branches fill ids 1 to 2500 with names "person i" and age i % 90, leaving only_here null;
  // on MariaDB the recursion limit is raised to 5000, above the 2500 steps the recursive query
  // needs.
  run(mysql ? "SET SESSION max_recursive_iterations = 5000; "
              "INSERT INTO people (id, name, age) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
              "SELECT i + 1 FROM n WHERE i < 2500) SELECT i, CONCAT('person ', i), i % 90 FROM n"
            : "INSERT INTO people (id, name, age) SELECT i, 'person ' || i, i % 90 "
              "FROM generate_series(1, 2500) AS i");
}

TEST_P(SyncJobsTest, CopiesInBatchesAndReRunsUpdateInsteadOfDuplicating) {
  providers::testing::PgAdmin pg(pg_db_->url());
  // run executes a statement on that engine's database; value returns the first column of the
  // first row as text, so both engines compare against the same strings.
  struct Engine {
    std::string name;
    std::string project;
    std::function<void(const std::string&)> run;
    std::function<std::string(const std::string&)> value;
  };
  // PostgreSQL is always tested; the lambdas hold pg by reference, which outlives the loop below.
  std::vector<Engine> engines{{"postgres", pg_, [&](const std::string& s) { pg.exec(s); },
                               [&](const std::string& s) { return pg.value(s); }}};
  std::optional<MysqlScratch> my_db;
  std::unique_ptr<providers::testing::MyAdmin> my;
  // MariaDB joins only when a server is configured; otherwise the loop runs for PostgreSQL alone.
  if (!mysql_server().empty()) {
    my_db.emplace(mysql_server());
    const auto& c = my_db->config();
    // The scratch database is created through a connection without a database, then my connects
    // into it for the test's statements.
    providers::testing::MyAdmin(c.host, c.port, c.user)
        .exec("CREATE DATABASE `" + c.database + "`");
    my = std::make_unique<providers::testing::MyAdmin>(c.host, c.port, c.user, c.database);
    const std::string project = mysql_project(my_db->url(), owner_);
    // Values are read back through the SQL console, which answers on any engine.
    engines.push_back(
        {"mysql", project, [&](const std::string& s) { my->exec(s); },
         [this, project](const std::string& s) {
           // The SELECT has one column, so the first field of the first row is the answer; strings
           // are returned as they are and numbers are serialized, so a count of 2500 reads as
           // "2500" on both engines.
           const json::value r = proxy(project, "query-exec", {{"payload", {{"sql", s}}}});
           const auto& row = r.at("rows").as_array().at(0).as_object();
           const auto& v = row.begin()->value();
           return v.is_string() ? std::string(v.as_string()) : json::serialize(v);
         }});
  }
  for (const auto& e : engines) {
    SCOPED_TRACE(e.name);
    make_people_tables(e.run, e.name == "mysql");
    // The first run of this pair creates the job; all 2500 source rows must arrive.
    const json::value first = upsert(e.project, "people", "people_copy").at("job");
    EXPECT_EQ(first.at("status"), "success") << json::serialize(first);
    EXPECT_EQ(first.at("rows_copied"), 2500);
    EXPECT_TRUE(first.at("error").is_null());
    EXPECT_FALSE(first.at("last_run_at").is_null());
    EXPECT_EQ(e.value("SELECT count(*) FROM people_copy"), "2500");
    EXPECT_EQ(e.value("SELECT name FROM people_copy WHERE id = 2500"), "person 2500");

    // Changed source rows update the copies; the copy's own column is left alone.
    e.run("UPDATE people SET name = 'renamed' WHERE id <= 10");
    // note exists only in the copy, so the re-run must upsert the shared columns without clearing
    // it.
    e.run("UPDATE people_copy SET note = 'kept' WHERE id = 1");
    // This second run brings the successful log lines to 2 runs × (3 batches + 1 count) = 8; the
    // failing and skipped runs below come after that check.
    const json::value second = upsert(e.project, "people", "people_copy").at("job");
    EXPECT_EQ(second.at("status"), "success");
    EXPECT_EQ(second.at("rows_copied"), 2500);
    // Same source and target pair, so the stored job is updated rather than a second one added.
    EXPECT_EQ(second.at("id"), first.at("id"));  // the same job, run again
    EXPECT_EQ(e.value("SELECT count(*) FROM people_copy"), "2500");
    // Ids 1 to 10 were renamed in the source, so exactly 10 copies carry the new name while the
    // total stays 2500.
    EXPECT_EQ(e.value("SELECT count(*) FROM people_copy WHERE name = 'renamed'"), "10");
    EXPECT_EQ(e.value("SELECT note FROM people_copy WHERE id = 1"), "kept");
    // One logged statement per batch (three) plus the count, for each run.
    EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                       "action = 'sync-jobs-upsert' AND status = 'success'",
                       {e.project}),
              8);

    // A target without a primary key has nothing to upsert on: the job is stored with an error
    // naming the missing key, and no row is written.
    const json::value no_key = upsert(e.project, "people", "no_key").at("job");
    EXPECT_EQ(no_key.at("status"), "error");
    EXPECT_NE(std::string(no_key.at("error").as_string()).find("primary key"), std::string::npos);
    EXPECT_EQ(e.value("SELECT count(*) FROM no_key"), "0");

    // A table synced onto itself is not copied; the job is kept with status skipped and the reason
    // in error.
    const json::value same = upsert(e.project, "people", "people").at("job");
    EXPECT_EQ(same.at("status"), "skipped");
    EXPECT_FALSE(same.at("error").is_null());

    // One entry per (source, target) pair; the oldest (made before the re-run) comes last.
    const json::array listed = jobs(e.project);
    // Three jobs, for people_copy, no_key and people, since the re-run of people_copy reused its
    // job; the list puts the newest first.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2].at("target_table"), "people_copy");
    EXPECT_EQ(listed[2].at("rows_copied"), 2500);
  }
}

// Source and target are two projects on two separate PostgreSQL databases, both owned by owner_.
TEST_P(SyncJobsTest, CopiesBetweenTwoProjectsThroughTheirOwnRowOperations) {
  providers::testing::PgAdmin source(pg_db_->url());
  test_support::TestDatabase other_db;
  providers::testing::PgAdmin target(other_db.url());
  const std::string other = pg_project(other_db.url(), owner_);
  // The source has 1010 rows with a date, a text array and a BYTEA column left null; born is
  // 2000-01-01 plus the id in days.
  source.exec(
      "CREATE TABLE people (id INT PRIMARY KEY, name TEXT NOT NULL, born DATE, tags TEXT[], "
      "photo BYTEA); INSERT INTO people (id, name, born, tags) SELECT i, 'person ' || i, "
      "DATE '2000-01-01' + i, ARRAY['a', 'b'] FROM generate_series(1, 1010) AS i");
  // The target people lacks photo, so only the four shared columns are copied; photos shares id
  // and photo with the source.
  target.exec(
      "CREATE TABLE people (id INT PRIMARY KEY, name TEXT, born DATE, tags TEXT[]); "
      "CREATE TABLE photos (id INT PRIMARY KEY, photo BYTEA)");

  const json::value first = upsert(pg_, "people", "people", other).at("job");
  EXPECT_EQ(first.at("status"), "success") << json::serialize(first);
  EXPECT_EQ(first.at("rows_copied"), 1010);
  source.exec("UPDATE people SET name = 'renamed', tags = '{}' WHERE id = 7");
  const json::value second = upsert(pg_, "people", "people", other).at("job");
  EXPECT_EQ(second.at("rows_copied"), 1010);
  EXPECT_EQ(target.value("SELECT count(*) FROM people"), "1010");
  // Row 7 carries the source's update: born is 2000-01-01 + 7 days = 2000-01-08 and the emptied
  // array reads {}.
  EXPECT_EQ(
      target.value("SELECT name || ' ' || born || ' ' || tags::text FROM people WHERE id = 7"),
      "renamed 2000-01-08 {}");
  // Row 8 was not changed in the source and keeps its array after both runs.
  EXPECT_EQ(target.value("SELECT tags::text FROM people WHERE id = 8"), "{a,b}");
  // Listed in both projects; the batches are logged under the target.
  EXPECT_EQ(jobs(pg_).size(), 1u);
  EXPECT_EQ(jobs(other).size(), 1u);
  // Four logged statements under the target project across the two runs; none are counted under
  // the source.
  EXPECT_EQ(count_of("SELECT count(*) FROM db_query_logs WHERE db_connection_id = $1 AND "
                     "action = 'sync-jobs-upsert'",
                     {other}),
            4);

  // Binary values would not survive the page form: refused, not garbled.
  const json::value binary = upsert(pg_, "people", "photos", other).at("job");
  EXPECT_EQ(binary.at("status"), "error");
  EXPECT_NE(std::string(binary.at("error").as_string()).find("binary"), std::string::npos);
  EXPECT_EQ(target.value("SELECT count(*) FROM photos"), "0");
}

TEST_P(SyncJobsTest, RefusesUnknownTablesOtherPeoplesProjectsAndDocumentStores) {
  providers::testing::PgAdmin pg(pg_db_->url());
  // An empty table, so a count of 0 below also shows people still exists.
  pg.exec("CREATE TABLE people (id INT PRIMARY KEY)");
  // An unknown table is named, and nothing is stored.
  const auto [status, message] = failure(
      "project-proxy", {{"project_id", pg_},
                        {"action", "sync-jobs-upsert"},
                        {"payload", job(pg_, "people", "people\"; DROP TABLE people; --")}});
  // The target name is not one of the project's tables, so the request fails with 400 before
  // anything runs or is stored.
  EXPECT_EQ(status, 400);
  EXPECT_NE(message.find("Unknown table"), std::string::npos) << message;
  EXPECT_EQ(pg.value("SELECT count(*) FROM people"), "0");
  EXPECT_TRUE(jobs(pg_).empty());

  // Another person's project: neither its list nor a job into it.
  const std::string theirs = pg_project(pg_db_->url(), stranger_);
  // A project of another owner answers 404, as a missing one would, both for listing its jobs and
  // as a job's target.
  EXPECT_EQ(failure("project-proxy", {{"project_id", theirs}, {"action", "sync-jobs-list"}}).first,
            404);
  EXPECT_EQ(failure("project-proxy", {{"project_id", pg_},
                                      {"action", "sync-jobs-upsert"},
                                      {"payload", job(pg_, "people", "people", theirs)}})
                .first,
            404);
  EXPECT_TRUE(jobs(pg_).empty());

  const std::string mongo =
      add_project(owner_, "mongodb", "mongodb",
                  {{"mongodb_uri", "mongodb://127.0.0.1:1"}, {"mongodb_database", "shop"}});
  // A document store is refused inside the answer: the job is stored with an error, unlike the
  // unknown table above, which stored nothing.
  const json::value refused = upsert(mongo, "orders", "archive").at("job");
  EXPECT_EQ(refused.at("status"), "error");
  EXPECT_EQ(refused.at("error"), "Data sync supports SQL projects only.");
  EXPECT_EQ(jobs(mongo).size(), 1u);
}

// Every test runs twice, once on a SQLite store and once on a PostgreSQL store.
INSTANTIATE_TEST_SUITE_P(Stores, SyncJobsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
