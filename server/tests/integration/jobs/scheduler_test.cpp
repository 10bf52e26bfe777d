// The scheduler against both store dialects with a clock the test sets: when jobs come due,
// that two schedulers on one store run a job once, that a run cut short by a kill is closed at
// the next start and not repeated, and how keyed runs are joined and spaced.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/ids.hpp"
#include "core/time_text.hpp"
#include "jobs/scheduler.hpp"
#include "rest/rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

const Time kStart = Time(std::chrono::milliseconds(1'800'000'000'000));

class SchedulerTest : public RestTest {
 protected:
  void SetUp() override {
    RestTest::SetUp();
    key_ = "test-job-" + core::new_uuid();
  }

  std::unique_ptr<jobs::Scheduler> scheduler(const std::string& node) {
    jobs::SchedulerOptions options;
    options.node = node;
    options.workers = 2;
    options.clock = [this] { return Time(std::chrono::milliseconds(now_ms_.load())); };
    auto s = std::make_unique<jobs::Scheduler>(*db, options);
    s->add({key_, 1h, [this](Time) { ++runs_; }});
    return s;
  }

  store::Row state() {
    const auto r = db->execute(
        "SELECT state, running_by, next_due_ms, last_status FROM scheduled_runs "
        "WHERE job_key = $1",
        {key_});
    return r.rows.empty() ? store::Row{} : r.rows.front();
  }

  std::string key_;
  std::atomic<int> runs_{0};
  std::atomic<std::int64_t> now_ms_{core::epoch_ms(kStart)};
};

TEST_P(SchedulerTest, RunsAJobOnlyWhenItIsDue) {
  auto s = scheduler("node-a");
  struct Step {
    std::chrono::minutes at;
    int expected_runs;
  };
  for (const Step step : {Step{0min, 1}, Step{1min, 1}, Step{59min, 1}, Step{60min, 2},
                          Step{61min, 2}, Step{150min, 3}}) {
    s->run_due(kStart + step.at);
    EXPECT_EQ(runs_, step.expected_runs) << "at +" << step.at.count() << " min";
  }
  const auto row = state();
  EXPECT_EQ(cell(row[0]), "idle");
  EXPECT_EQ(cell(row[3]), "success");
  // The next run counts from when the last one started, not from the first.
  EXPECT_EQ(cell(row[2]), std::to_string(core::epoch_ms(kStart + 210min)));
}

TEST_P(SchedulerTest, TwoSchedulersOnOneStoreRunAJobOnce) {
  auto a = scheduler("node-a");
  auto b = scheduler("node-b");
  std::promise<void> go;
  auto ready = go.get_future().share();
  auto on_a = std::async(std::launch::async, [&] {
    ready.wait();
    return a->run_due(kStart);
  });
  auto on_b = std::async(std::launch::async, [&] {
    ready.wait();
    return b->run_due(kStart);
  });
  go.set_value();
  EXPECT_EQ(on_a.get() + on_b.get(), 1);
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(b->run_due(kStart + 1min) + a->run_due(kStart + 1min), 0);
}

TEST_P(SchedulerTest, ARunCutShortByAKillIsClosedAtRestartAndNotRepeated) {
  // What a killed process of node-a leaves: the claim taken, the run never finished.
  const std::int64_t started = core::epoch_ms(kStart - 5min);
  db->execute(
      "INSERT INTO scheduled_runs (job_key, state, running_by, started_at_ms, next_due_ms) "
      "VALUES ($1, 'running', 'node-a/dead-process', $2, $3)",
      {key_, started, started});
  // Another node's run under way is none of this node's business.
  const std::string other = key_ + "-other";
  db->execute(
      "INSERT INTO scheduled_runs (job_key, state, running_by, started_at_ms, next_due_ms) "
      "VALUES ($1, 'running', 'node-b/alive', $2, $2)",
      {other, started});

  auto restarted = scheduler("node-a");
  EXPECT_EQ(restarted->close_abandoned(), 1);
  auto row = state();
  EXPECT_EQ(cell(row[0]), "idle");
  EXPECT_EQ(cell(row[3]), "interrupted");
  EXPECT_EQ(cell(row[2]), std::to_string(started + 3'600'000));
  EXPECT_EQ(cell(db->execute("SELECT state FROM scheduled_runs WHERE job_key = $1", {other})
                     .rows.at(0)
                     .at(0)),
            "running");

  EXPECT_EQ(restarted->run_due(kStart), 0);  // not run again right away
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(restarted->run_due(kStart + 55min), 1);  // but at its normal time
  EXPECT_EQ(runs_, 1);
}

TEST_P(SchedulerTest, AFailingJobIsRecordedAndComesBackAtItsNextTime) {
  jobs::SchedulerOptions options;
  options.node = "node-a";
  options.clock = [] { return kStart; };
  jobs::Scheduler s(*db, options);
  s.add({key_, 1h, [](Time) -> void { throw std::runtime_error("disk full"); }});
  EXPECT_EQ(s.run_due(kStart), 1);
  const auto r = db->execute(
      "SELECT state, last_status, last_error FROM scheduled_runs WHERE job_key = $1", {key_});
  EXPECT_EQ(cell(r.rows.at(0)[0]), "idle");
  EXPECT_EQ(cell(r.rows.at(0)[1]), "error");
  EXPECT_EQ(cell(r.rows.at(0)[2]), "disk full");
  EXPECT_EQ(s.run_due(kStart + 30min), 0);
  EXPECT_EQ(s.run_due(kStart + 60min), 1);
}

TEST_P(SchedulerTest, KeyedRunsAreJoinedWhileRunningAndSpacedAfterwards) {
  auto s = scheduler("node-a");
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> calls{0};
  auto work = [&] {
    ++calls;
    released.wait();
    return boost::json::object{{"created", 3}};
  };
  auto first = s->run_keyed(key_, 30s, work);
  auto second = s->run_keyed(key_, 30s, work);  // while the first is under way
  release.set_value();
  ASSERT_TRUE(first.get().has_value());
  ASSERT_TRUE(second.get().has_value());
  EXPECT_EQ(second.get()->at("created"), 3);
  EXPECT_EQ(calls, 1);

  now_ms_ += 29'000;
  EXPECT_FALSE(s->run_keyed(key_, 30s, work).get().has_value()) << "under 30 s after the last";
  // Another server on the same store respects the same gap.
  auto other = scheduler("node-b");
  EXPECT_FALSE(other->run_keyed(key_, 30s, work).get().has_value());
  now_ms_ += 1'000;
  EXPECT_TRUE(other->run_keyed(key_, 30s, work).get().has_value());
  EXPECT_EQ(calls, 2);
}

TEST_P(SchedulerTest, AKeyedRunsFailureReachesItsCallers) {
  auto s = scheduler("node-a");
  auto run = s->run_keyed(
      key_, 30s, []() -> boost::json::object { throw std::runtime_error("database went away"); });
  EXPECT_THROW(run.get(), std::runtime_error);
  EXPECT_EQ(cell(state()[3]), "error");
}

TEST_P(SchedulerTest, TheTimerRunsDueJobsOnItsOwnThreads) {
  jobs::SchedulerOptions options;
  options.node = "node-a";
  options.tick = 20ms;
  jobs::Scheduler s(*db, options);
  std::promise<std::thread::id> ran_on;
  std::atomic<bool> once{false};
  s.add({key_, 1h, [&](Time) {
           if (!once.exchange(true)) ran_on.set_value(std::this_thread::get_id());
         }});
  auto ran = ran_on.get_future();
  s.start();
  ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
  EXPECT_NE(ran.get(), std::this_thread::get_id());
  s.stop();
}

INSTANTIATE_TEST_SUITE_P(Stores, SchedulerTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_name);

}  // namespace
}  // namespace varnel::rest_it
