// The scheduled health snapshots with the test's clock: every project is measured once per
// interval, a project checked meanwhile (by hand) waits its interval from that check, an
// unreachable one gets a log line instead of a snapshot, and the stored row is what the health
// pages would store, graded by the server's grader.
#include "functions/health/health_snapshots.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "jobs/scheduler.hpp"
#include "store/values.hpp"

namespace varnel::functions::testing {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

const Time kStart = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 8h;

class HealthSnapshotsTest : public DataPlaneTest {
 protected:
  Services services() { return Services{*store_, settings, runtime(), vault_.get()}; }

  std::int64_t snapshots(const std::string& project) {
    return count_of("SELECT count(*) FROM project_health_snapshots WHERE project_id = $1",
                    {project});
  }
};

TEST_P(HealthSnapshotsTest, MeasuresEachProjectOncePerIntervalAndStoresTheGradedRow) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  test_support::TestDatabase db;
  const std::string live = pg_project(db.url(), owner_);
  const std::string away = pg_project("postgres://postgres:pw-not-shown@127.0.0.1:" +
                                          std::to_string(test_support::free_port()) + "/none",
                                      owner_);

  jobs::SchedulerOptions options;
  options.clock = [] { return kStart; };
  jobs::Scheduler scheduler(*store_, options);
  scheduler.add(health::health_snapshot_job(services(), {6h, 2}));

  // Each step: the job's look at this time, and the snapshots the live project has after it.
  const struct {
    const char* name;
    std::chrono::minutes at;
    std::int64_t snapshots;
  } steps[] = {{"first look", 0min, 1},
               {"the hourly look finds it checked", 60min, 1},
               {"5 h later", 300min, 1},
               {"6 h later", 360min, 2},
               {"an hour after that", 420min, 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    scheduler.run_due(kStart + s.at);
    EXPECT_EQ(snapshots(live), s.snapshots);
    EXPECT_EQ(snapshots(away), 0);
  }
  // The database that is away was tried once per interval too (at 0 and 6 h), not hourly.
  EXPECT_EQ(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1 AND source = "
                     "'health' AND level = 'warn'",
                     {away}),
            2);

  const auto row = sql("SELECT user_id, status, warnings, max_connections, raw_metrics, "
                       "active_connections FROM project_health_snapshots WHERE project_id = $1 "
                       "ORDER BY checked_at LIMIT 1",
                       {live})
                       .rows.at(0);
  EXPECT_EQ(cell(row[0]), owner_.user_id);
  EXPECT_EQ(cell(row[1]), "healthy");
  EXPECT_EQ(json::parse(cell(row[2])), json::array{});
  const json::value raw = json::parse(cell(row[4]));
  EXPECT_EQ(raw.at("max_connections").to_number<std::int64_t>(), std::stoll(cell(row[3])));
  EXPECT_EQ(raw.at("active_connections").to_number<std::int64_t>(), std::stoll(cell(row[5])));
  EXPECT_EQ(str(raw, "provider"), "neon");
  EXPECT_EQ(cell(row[4]).find("pw-not-shown"), std::string::npos);
}

TEST_P(HealthSnapshotsTest, AHandMadeCheckPostponesTheNextScheduledOne) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  test_support::TestDatabase db;
  const std::string project = pg_project(db.url(), owner_);
  const health::SnapshotOptions options{6h, 2};

  EXPECT_EQ(health::take_due_snapshots(services(), options, kStart), 1);
  // The health page checked it 4 h later, with a grade of its own.
  sql("INSERT INTO project_health_snapshots (project_id, user_id, status, checked_at) VALUES "
      "($1, $2, 'warning', $3)",
      {project, owner_.user_id, store::format_timestamp(kStart + 4h)});
  EXPECT_EQ(health::take_due_snapshots(services(), options, kStart + 6h), 0);
  EXPECT_EQ(health::take_due_snapshots(services(), options, kStart + 9h), 0);
  EXPECT_EQ(health::take_due_snapshots(services(), options, kStart + 10h), 1);
  EXPECT_EQ(snapshots(project), 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, HealthSnapshotsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
