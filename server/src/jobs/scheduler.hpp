#pragma once
// The server's background work: jobs that come due on a schedule (the daily retention) and
// one-off keyed runs handed over by requests (one project's notification check). Work runs on a
// small pool of its own, never on the HTTP threads; who may run what is decided in the store
// (run_claims.hpp), so a restart or a second server never repeats a run.
//
// Tests drive it without threads: run_due(now) runs every due job on the calling thread, with
// the time they choose.
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/run_claims.hpp"
#include "store/store.hpp"

namespace varnel::jobs {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct SchedulerOptions {
  // Stays the same across restarts of one installation (host and data folder); the process
  // part of `running_by` is added per start.
  std::string node = "local";
  int workers = 2;
  std::chrono::milliseconds tick{60'000};
  // A run still `running` after this long was left by a server that died (any node).
  std::chrono::milliseconds stale_after{15 * 60'000};
  Clock clock = [] { return std::chrono::system_clock::now(); };
};

struct Job {
  std::string key;
  std::chrono::milliseconds interval;
  std::function<void(std::chrono::system_clock::time_point now)> run;
};

// What a keyed run answers; std::nullopt when it did not run (another run of the key was too
// recent or is under way elsewhere).
using RunOutcome = std::optional<boost::json::object>;

class Scheduler {
 public:
  Scheduler(store::Store& store, SchedulerOptions options);
  ~Scheduler();  // stop()
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Jobs are added before start().
  void add(Job job);

  // Closes the runs an earlier process of this node left behind (see RunClaims).
  int close_abandoned();

  // Runs, on the calling thread, every job that is due at `now` and that this process wins.
  // Answers how many ran. A failing job is logged and recorded; the others still run.
  int run_due(std::chrono::system_clock::time_point now);

  // Starts the timer (first look right away, then every tick) on the worker pool.
  void start();
  // Stops the timer and waits for the work under way.
  void stop();

  // Runs `work` once for `key` on the pool unless a run of `key` started less than `min_gap`
  // ago. Callers that come while a run of `key` is under way in this process join it and get
  // its outcome. The run's failure reaches every caller as the exception `work` threw.
  std::shared_future<RunOutcome> run_keyed(const std::string& key,
                                           std::chrono::milliseconds min_gap,
                                           std::function<boost::json::object()> work);

  std::chrono::system_clock::time_point now() const { return options_.clock(); }
  // This installation, and this process of it ("<node>/<id>"), as `running_by` names them.
  const std::string& node() const { return options_.node; }
  const std::string& owner() const { return claims_.owner(); }

 private:
  void schedule_tick();
  bool run_job(const Job& job, std::chrono::system_clock::time_point now);

  store::Store& store_;
  SchedulerOptions options_;
  RunClaims claims_;
  std::vector<Job> jobs_;

  std::mutex flights_mutex_;
  std::map<std::string, std::shared_future<RunOutcome>> flights_;

  boost::asio::thread_pool pool_;
  boost::asio::steady_timer timer_;
  std::atomic<bool> ticking_{false};  // one look for due jobs at a time
  std::atomic<bool> stopped_{false};
};

}  // namespace varnel::jobs
