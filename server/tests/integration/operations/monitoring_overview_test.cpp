// monitoring-overview: today's figures from our own query log (hour buckets, counters, status)
// on both stores with a fixed clock, and the live part read from a real PostgreSQL database:
// lock waits between two real sessions and slow statements from pg_stat_statements.
#include <libpq-fe.h>

#include <chrono>
#include <future>
#include <thread>

#include "data_plane/data_plane_fixture.hpp"
#include "functions/runtime.hpp"
#include "store/values.hpp"
#include "support/fixture_db.hpp"

namespace varnel::functions::testing {
namespace {

using std::chrono::milliseconds;
using Time = std::chrono::system_clock::time_point;

// Parses a "YYYY-MM-DDTHH:MM:SS" string as UTC. sscanf fills the calendar fields, then the year
// and month are shifted to the struct tm convention (year 2000 becomes 100, month 1 becomes 0).
// timegm converts without applying the local time zone, so the fixed clocks below mean the same
// instant on any machine.
Time at(const std::string& iso) {
  std::tm tm{};
  std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
              &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Collects the string field key of every element of a JSON array in array order. The comparisons
// below therefore check both which entries the overview returned and the order it returned them
// in.
std::vector<std::string> texts(const json::value& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : list.as_array()) out.push_back(str(item, key));
  return out;
}

class MonitoringOverviewTest : public DataPlaneTest {
 protected:
  // Reference into the running runtime's monitoring options. A test that sets the clock or
  // thresholds here changes what every later overview call in that test computes.
  proxy::MonitoringOptions& options() { return runtime().monitoring.options; }

  // A project whose database the overview cannot sample (no stored connection details), so
  // only our own logs speak.
  std::string project_without_database() {
    // Inserted with owner_ as user_id, so proxy calls made as the owner pass the ownership check
    // while the stranger in the refusal test does not. The new id is the first cell of the first
    // row returned by RETURNING.
    return cell(sql("INSERT INTO projects (user_id, name, db_provider, db_type) VALUES ($1, 'Logs "
                    "only', 'neon', 'postgres') RETURNING id",
                    {owner_.user_id})
                    .rows.at(0)
                    .at(0));
  }

  // Writes one row of our own query log with the query-exec action the console uses. Only a row
  // with status "error" gets an error_message ("boom", which the slow-query test reads back);
  // every other status stores NULL. when is stored as given in created_at.
  void log_statement(const std::string& project, const std::string& when, const char* status,
                     std::int64_t ms, const std::string& query = "select 1") {
    sql("INSERT INTO db_query_logs (db_connection_id, user_id, action, query, status, "
        "execution_time_ms, error_message, created_at) VALUES ($1, $2, 'query-exec', $3, $4, $5, "
        "$6, $7)",
        {project, owner_.user_id, query, std::string(status), ms,
         std::string(status) == "error" ? store::Value(std::string("boom")) : store::Value(),
         when});
  }

  // Sends the monitoring-overview action through the project proxy as the owner and expects a JSON
  // object back.
  json::object overview(const std::string& project) {
    return proxy(project, "monitoring-overview").as_object();
  }
};

// Each case: statements of the day (hour, status, ms) with the clock at 10:30 UTC.
struct Statement {
  int hour;
  const char* status;
  std::int64_t ms;
  // How many identical rows to log for this entry; the twenty-statement cases use it instead of
  // listing each row.
  int times = 1;
};
struct DayCase {
  const char* name;
  std::vector<Statement> statements;
  const char* status;
  // Expected figures: the grade, today's statement count, today's failure count and the mean in ms
  // over successful statements only.
  std::int64_t queries, errors, avg_ms;
};

TEST_P(MonitoringOverviewTest, CountsTodayPerHourAndGradesTheProject) {
  // A fixed clock makes "today" and the hour buckets the same on every run; at half past ten the
  // series covers hours 0 to 10.
  options().clock = [] { return at("2026-05-01T10:30:00"); };
  // Worked figures: "a quarter failing" logs 1 failure in 4, a 25% rate graded critical, with a
  // mean of 10 from the three successes since the 400 ms failure is left out. "a 500 ms mean"
  // averages 400 and 601 to 500.5, expected as 501. "three failures of three" is a 100% rate yet
  // only a warning, and with no successes the mean is 0.
  const std::vector<DayCase> cases = {
      {"quiet day", {}, "healthy", 0, 0, 0},
      {"fast and clean", {{0, "success", 10}, {10, "success", 30}}, "healthy", 2, 0, 20},
      {"three failures of three stay below the critical minimum",
       {{1, "error", 5}, {1, "error", 5}, {2, "error", 5}},
       "warning", 3, 3, 0},
      {"a quarter failing over four is critical",
       {{3, "success", 10}, {3, "success", 10}, {4, "success", 10}, {4, "error", 400}},
       "critical", 4, 1, 10},
      {"one failure in twenty is a warning", {{5, "error", 1}, {5, "success", 1, 19}},
       "warning", 20, 1, 1},
      {"a 500 ms mean is a warning", {{6, "success", 400}, {6, "success", 601}}, "warning", 2, 0,
       501},
      {"a 2 s mean is critical", {{7, "success", 2000}}, "critical", 1, 0, 2000},
      {"failures do not count towards the mean", {{8, "success", 100, 20}, {8, "error", 9000}},
       "healthy", 21, 1, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new project for every case, so rows logged for earlier cases never reach this case's
    // figures.
    const std::string project = project_without_database();
    // One slot per expected bucket, hours 0 to 10; every case's hours must stay within that range
    // for the indexing below to hold.
    std::vector<std::int64_t> per_hour(11, 0), errors_per_hour(11, 0);
    for (const auto& s : c.statements) {
      char when[32];
      // Quarter past the hour, so each row sits inside its bucket rather than on its edge.
      std::snprintf(when, sizeof when, "2026-05-01T%02d:15:00.000Z", s.hour);
      for (int n = 0; n < s.times; ++n) log_statement(project, when, s.status, s.ms);
      per_hour[static_cast<std::size_t>(s.hour)] += s.times;
      if (std::string(s.status) == "error")
        errors_per_hour[static_cast<std::size_t>(s.hour)] += s.times;
    }
    // Yesterday, and a row from later today (a clock running ahead), are not counted.
    log_statement(project, "2026-04-30T23:59:59.999Z", "error", 9999);
    // Both of these rows are 9999 ms failures, so counting either would change the error count,
    // the mean and the grade of every case, not just one bucket.
    log_statement(project, "2026-05-01T11:00:00.000Z", "error", 9999);

    const json::object o = overview(project);
    EXPECT_EQ(str(o, "status"), c.status);
    const auto& kpis = o.at("kpis").as_object();
    EXPECT_EQ(kpis.at("queries_today").to_number<std::int64_t>(), c.queries);
    EXPECT_EQ(kpis.at("error_count").to_number<std::int64_t>(), c.errors);
    EXPECT_EQ(kpis.at("avg_query_ms").to_number<std::int64_t>(), c.avg_ms);
    EXPECT_EQ(kpis.at("active_users").to_number<std::int64_t>(), 0);
    const auto& series = o.at("timeseries").as_array();
    ASSERT_EQ(series.size(), 11u) << "00:00 to 10:00";
    // Each bucket is labelled with its UTC hour in whole seconds with a Z suffix. Its counts must
    // match what the loop above logged for that hour, with hours that got no rows expected as
    // zero.
    for (std::size_t h = 0; h < series.size(); ++h) {
      char ts[32];
      std::snprintf(ts, sizeof ts, "2026-05-01T%02zu:00:00Z", h);
      EXPECT_EQ(str(series[h], "ts"), ts);
      EXPECT_EQ(series[h].at("queries").to_number<std::int64_t>(), per_hour[h]) << ts;
      EXPECT_EQ(series[h].at("errors").to_number<std::int64_t>(), errors_per_hour[h]) << ts;
    }
  }
}

TEST_P(MonitoringOverviewTest, ListsSlowQueriesErrorsAndActivityOfTodayOnly) {
  options().clock = [] { return at("2026-05-01T10:30:00"); };
  const std::string project = project_without_database();
  // With the clock fixed, the 199 ms row stays out of the slow list while the 200 ms row is in, so
  // exactly 200 ms counts as slow. The 5000 ms row from the day before is left out despite being
  // the slowest.
  log_statement(project, "2026-05-01T01:00:00.000Z", "success", 199, "select fast");
  log_statement(project, "2026-05-01T02:00:00.000Z", "success", 200, "select edge");
  log_statement(project, "2026-05-01T03:00:00.000Z", "error", 900, "select broken");
  log_statement(project, "2026-04-30T12:00:00.000Z", "success", 5000, "select yesterday");
  // Three project log lines of today: a cron failure, the sql line that mirrors the failed
  // statement logged above, and an info line expected only under activity.
  sql("INSERT INTO project_logs (project_id, user_id, level, source, message, created_at) VALUES "
      "($1, $2, 'error', 'cron', 'job failed', '2026-05-01T04:00:00.000Z'), "
      "($1, $2, 'error', 'sql', 'query-exec: boom', '2026-05-01T03:00:00.000Z'), "
      "($1, $2, 'info', 'insert', 'Row added to orders', '2026-05-01T05:00:00.000Z')",
      {project, owner_.user_id});

  const json::object o = overview(project);
  // The failed 900 ms statement is listed ahead of the 200 ms one; it is both the slower and the
  // later of the two.
  EXPECT_EQ(texts(o.at("slow_queries"), "sql_text"),
            (std::vector<std::string>{"select broken", "select edge"}));
  // A failed statement stays in the slow list, flagged success false and carrying its logged error
  // message.
  const auto& broken = o.at("slow_queries").as_array().front();
  EXPECT_EQ(broken.at("success"), false);
  EXPECT_EQ(str(broken, "error_message"), "boom");
  // The failed statement once (its mirrored `sql` log line is not repeated), then the cron line.
  EXPECT_EQ(texts(o.at("recent_errors"), "kind"),
            (std::vector<std::string>{"log_error", "query_error"}));
  // The cron line has no statement behind it, so its sql_text is empty.
  EXPECT_EQ(texts(o.at("recent_errors"), "sql_text"),
            (std::vector<std::string>{"", "select broken"}));
  // Activity lists every project log line of today, newest first, including the sql line that
  // recent_errors folds into the query error.
  EXPECT_EQ(texts(o.at("activity"), "message"),
            (std::vector<std::string>{"Row added to orders", "job failed", "query-exec: boom"}));
}

// The console path on a real database: a failing statement must land once in the query log and
// once as an sql-sourced project log line, which is the pairing the previous test expects the
// overview to merge.
TEST_P(MonitoringOverviewTest, AFailingConsoleQueryIsInBothLogs) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  test_support::TestDatabase database;
  const std::string project = pg_project(database.url(), owner_);
  const json::value answer =
      proxy(project, "query-exec", {{"payload", {{"sql", "SELECT * FROM no_such_table"}}}});
  EXPECT_EQ(answer.at("success"), false);
  const auto logged = sql("SELECT status, action, error_message FROM db_query_logs WHERE "
                          "db_connection_id = $1",
                          {project});
  // Exactly one row in each log, with the database's own error text, which names the missing
  // table, kept as the message.
  ASSERT_EQ(logged.rows.size(), 1u);
  EXPECT_EQ(cell(logged.rows[0][0]), "error");
  EXPECT_EQ(cell(logged.rows[0][1]), "query-exec");
  EXPECT_NE(cell(logged.rows[0][2]).find("no_such_table"), std::string::npos);
  const auto lines = sql("SELECT level, source, message, user_id FROM project_logs WHERE "
                         "project_id = $1",
                         {project});
  ASSERT_EQ(lines.rows.size(), 1u);
  EXPECT_EQ(cell(lines.rows[0][0]), "error");
  EXPECT_EQ(cell(lines.rows[0][1]), "sql");
  EXPECT_NE(cell(lines.rows[0][2]).find("no_such_table"), std::string::npos);
  // The log line is attributed to the user who ran the statement.
  EXPECT_EQ(cell(lines.rows[0][3]), owner_.user_id);
  // The project's log page shows the same line.
  const json::value logs = proxy(project, "logs-center");
  EXPECT_EQ(texts(logs.at("logs"), "source"), std::vector<std::string>{"sql"});
}

// A user who does not own the project gets the same 404 as for a missing project on each of these
// read actions. The owner naming an action that does not exist gets 400 with the action echoed.
TEST_P(MonitoringOverviewTest, AForeignProjectOrUnknownActionIsRefused) {
  const std::string project = project_without_database();
  for (const char* action : {"monitoring-overview", "logs-center", "edge-function-logs"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(failure("project-proxy", {{"project_id", project}, {"action", action}}, stranger_),
              std::make_pair(404, std::string("Project not found")));
  }
  EXPECT_EQ(failure("project-proxy", {{"project_id", project}, {"action", "monitoring-everything"}}),
            std::make_pair(400, std::string("Unknown action: monitoring-everything")));
}

// Every test of this fixture runs once against the SQLite store and once against PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Stores, MonitoringOverviewTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

// The live part needs a database of its own; one store is enough.
class LiveMonitoringTest : public MonitoringOverviewTest {
 protected:
  // The base SetUp runs first and may already have skipped. Only after that is the PostgreSQL URL
  // checked, so database_ is constructed only when a server is available.
  void SetUp() override {
    MonitoringOverviewTest::SetUp();
    if (IsSkipped()) return;
    if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
    database_.emplace();
    // Zero sample lifetime: the lock test calls the overview twice within a second, and its second
    // call must report the wait as it stands then.
    options().sample_lifetime = std::chrono::seconds(0);
  }
  // Empty when the test is skipped; the tests dereference it only after SetUp has filled it.
  std::optional<test_support::TestDatabase> database_;
};

// Owns one libpq connection for the lock test's two sessions. Construction throws with libpq's
// message when the connection fails. Copying is deleted because each copy would call PQfinish on
// the same connection.
class PgSession {
 public:
  explicit PgSession(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
  }
  ~PgSession() { PQfinish(conn_); }
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;
  // Runs one statement and returns the first column of the first row, or an empty string when
  // there are no rows or no tuples. Both the value and the error text point into the result, so
  // they are copied into strings before PQclear. Any status other than tuples or command-OK
  // becomes an exception.
  std::string run(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const auto status = PQresultStatus(r);
    std::string out = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    const std::string error =
        status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!error.empty()) throw std::runtime_error(error);
    return out;
  }

 private:
  PGconn* conn_;
};

TEST_P(LiveMonitoringTest, ALockWaitBetweenTwoSessionsIsAnErrorAndRaisesTheStatus) {
  // Thresholds for this test: the first overview comes about 100 ms into the wait, under both, and
  // the second about 900 ms in, over both.
  options().lock_wait_error = milliseconds(300);
  options().lock_wait_warning = milliseconds(600);
  const std::string project = pg_project(database_->url(), owner_);
  PgSession holder(database_->url()), waiter(database_->url());
  holder.run("CREATE TABLE ledger (id int)");
  // Backend pids as text, compared below with the pids the overview reports for the waiting and
  // blocking sessions.
  const std::string holder_pid = holder.run("SELECT pg_backend_pid()::text");
  const std::string waiter_pid = waiter.run("SELECT pg_backend_pid()::text");
  // Should a check below fail before the commit, the waiter still gives up on its own.
  waiter.run("SET lock_timeout = '20s'");
  // The transaction keeps the exclusive lock until COMMIT, so the waiter's SELECT blocks inside
  // PostgreSQL rather than in this process.
  holder.run("BEGIN");
  holder.run("LOCK TABLE ledger IN ACCESS EXCLUSIVE MODE");
  // The blocking SELECT runs on its own thread. Only that thread uses waiter until get() below,
  // and holder is used only from this thread, so neither connection is used by two threads at
  // once. The future is declared after the sessions, so its destructor, which waits for the
  // thread, runs before they close.
  auto blocked = std::async(std::launch::async, [&] { return waiter.run("SELECT count(*) FROM ledger"); });

  std::this_thread::sleep_for(milliseconds(100));
  json::object early = overview(project);
  EXPECT_EQ(str(early, "status"), "healthy") << "shorter than the error threshold";
  EXPECT_TRUE(early.at("recent_errors").as_array().empty());

  // About 900 ms into the wait in total; the overview is taken before COMMIT so the wait is still
  // live when sampled.
  std::this_thread::sleep_for(milliseconds(800));
  json::object late = overview(project);
  holder.run("COMMIT");
  // Once the lock is released, the waiter's count on the empty table completes with 0.
  EXPECT_EQ(blocked.get(), "0");

  EXPECT_EQ(str(late, "status"), "warning");
  ASSERT_FALSE(late.at("recent_errors").as_array().empty());
  const auto& wait = late.at("recent_errors").as_array().front();
  EXPECT_EQ(str(wait, "kind"), "lock_wait");
  EXPECT_EQ(str(wait, "relation"), "ledger");
  // The pids are JSON numbers, so their serialized form is compared with the text from
  // pg_backend_pid.
  EXPECT_EQ(json::serialize(wait.at("waiting_pid")), waiter_pid);
  EXPECT_EQ(json::serialize(wait.at("blocking_pid")), holder_pid);
  // At least the warning threshold, since roughly 900 ms had passed when the sample was taken.
  EXPECT_GE(wait.at("wait_ms").to_number<std::int64_t>(), 600);
  EXPECT_NE(str(wait, "sql_text").find("FROM ledger"), std::string::npos);
  // The database's own statistics are there too.
  EXPECT_FALSE(late.at("metrics").as_array().empty());
}

TEST_P(LiveMonitoringTest, ASlowStatementShowsFromOurLogAndFromStatementStatistics) {
  test_support::FixtureOptions small;
  // The small variant of the fixture is enough here.
  small.big = false;
  test_support::build_postgres_fixture(database_->url(), small);
  const std::string project = pg_project(database_->url(), owner_);
  // A statement of at least 300 ms run through the console, so it reaches both our query log and
  // the database's statement statistics.
  proxy(project, "query-exec", {{"payload", {{"sql", "SELECT pg_sleep(0.3)"}}}});

  const json::object o = overview(project);
  // Building the fixture may have left slow statements of its own in the statistics.
  const json::value* own = nullptr;
  const json::value* statement = nullptr;
  // Only entries mentioning pg_sleep count. An id starting with stmt: marks the statistics entry
  // and any other id our own log entry; a later match of either kind replaces an earlier one.
  for (const auto& entry : o.at("slow_queries").as_array()) {
    if (str(entry, "sql_text").find("pg_sleep") == std::string::npos) continue;
    (str(entry, "id").starts_with("stmt:") ? statement : own) = &entry;
  }
  ASSERT_TRUE(own && statement) << json::serialize(o.at("slow_queries"));
  EXPECT_EQ(str(*own, "sql_text"), "SELECT pg_sleep(0.3)");
  EXPECT_GE(own->at("duration_ms").to_number<std::int64_t>(), 300);
  EXPECT_GE(statement->at("duration_ms").to_number<std::int64_t>(), 300);
  // The statement ran once on this database.
  EXPECT_EQ(statement->at("calls").to_number<std::int64_t>(), 1);
}

TEST_P(LiveMonitoringTest, ADatabaseWithoutStatementStatisticsStillAnswers) {
  // No fixture is built in this test. The slow list holds only our own log entry, while the
  // database's metrics and a healthy status are still returned.
  const std::string project = pg_project(database_->url(), owner_);
  proxy(project, "query-exec", {{"payload", {{"sql", "SELECT pg_sleep(0.3)"}}}});
  const json::object o = overview(project);
  EXPECT_EQ(texts(o.at("slow_queries"), "sql_text"),
            std::vector<std::string>{"SELECT pg_sleep(0.3)"});
  EXPECT_FALSE(o.at("metrics").as_array().empty());
  EXPECT_EQ(str(o, "status"), "healthy");
}

// Built on the SQLite store only; the monitored database is the separate PostgreSQL database_
// either way.
INSTANTIATE_TEST_SUITE_P(Store, LiveMonitoringTest, ::testing::Values(Dialect::sqlite),
                         dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
