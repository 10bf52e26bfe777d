#include "jobs/scheduler.hpp"

#include <spdlog/spdlog.h>

#include <boost/asio/post.hpp>
#include <exception>
#include <utility>

#include "core/ids.hpp"
#include "core/logging.hpp"
#include "core/time_text.hpp"

namespace varnel::jobs {

Scheduler::Scheduler(store::Store& store, SchedulerOptions options)
    : store_(store),
      options_(std::move(options)),
      claims_(store_, options_.node, core::new_uuid()),
      pool_(static_cast<std::size_t>(std::max(1, options_.workers))),
      timer_(pool_) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::add(Job job) { jobs_.push_back(std::move(job)); }

int Scheduler::close_abandoned() {
  const int closed =
      claims_.close_abandoned(core::epoch_ms(options_.clock()), [this](const std::string& key) {
        for (const auto& job : jobs_) {
          if (job.key == key) return job.interval;
        }
        return std::chrono::milliseconds(0);
      });
  if (closed > 0) spdlog::warn("scheduler: closed {} run(s) cut short by an earlier stop", closed);
  return closed;
}

bool Scheduler::run_job(const Job& job, std::chrono::system_clock::time_point now) {
  const std::int64_t now_ms = core::epoch_ms(now);
  try {
    if (!claims_.claim(job.key, now_ms, options_.stale_after)) return false;
  } catch (const std::exception& e) {
    spdlog::warn("scheduler: {} not started: {}", job.key, core::redact(e.what()));
    return false;
  }
  std::string error;
  try {
    job.run(now);
  } catch (const std::exception& e) {
    error = core::redact(e.what());
    spdlog::error("scheduler: {} failed: {}", job.key, error);
  }
  try {
    claims_.finish(job.key, core::epoch_ms(options_.clock()), now_ms + job.interval.count(), error);
  } catch (const std::exception& e) {
    // The run stays `running` until it counts as stale; it is not lost, only late.
    spdlog::error("scheduler: {} could not be recorded as done: {}", job.key,
                  core::redact(e.what()));
  }
  return true;
}

int Scheduler::run_due(std::chrono::system_clock::time_point now) {
  int ran = 0;
  for (const auto& job : jobs_) {
    if (run_job(job, now)) ++ran;
  }
  return ran;
}

void Scheduler::start() {
  stopped_ = false;
  timer_.expires_after(std::chrono::milliseconds(0));
  schedule_tick();
}

void Scheduler::schedule_tick() {
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    if (!ticking_.exchange(true)) {
      run_due(options_.clock());
      ticking_ = false;
    }
    if (stopped_) return;
    timer_.expires_after(options_.tick);
    schedule_tick();
  });
}

void Scheduler::stop() {
  if (stopped_.exchange(true)) return;
  // The timer lives on the pool's threads: cancel it there, then let the work under way end.
  boost::asio::post(pool_, [this] { timer_.cancel(); });
  pool_.join();
}

std::shared_future<RunOutcome> Scheduler::run_keyed(const std::string& key,
                                                    std::chrono::milliseconds min_gap,
                                                    std::function<boost::json::object()> work) {
  auto promise = std::make_shared<std::promise<RunOutcome>>();
  std::shared_future<RunOutcome> future = promise->get_future().share();
  {
    std::lock_guard lock(flights_mutex_);
    if (const auto it = flights_.find(key); it != flights_.end()) return it->second;
    flights_.emplace(key, future);
  }
  auto land = [this, key, promise](auto&& set) {
    {
      std::lock_guard lock(flights_mutex_);
      flights_.erase(key);
    }
    set(*promise);
  };

  const auto started = options_.clock();
  const std::int64_t started_ms = core::epoch_ms(started);
  try {
    if (stopped_ || !claims_.claim(key, started_ms, options_.stale_after)) {
      land([](auto& p) { p.set_value(std::nullopt); });
      return future;
    }
  } catch (...) {
    land([error = std::current_exception()](auto& p) { p.set_exception(error); });
    return future;
  }

  boost::asio::post(pool_, [this, key, started_ms, min_gap, work = std::move(work), land] {
    std::string error;
    std::exception_ptr failure;
    boost::json::object answer;
    try {
      answer = work();
    } catch (const std::exception& e) {
      error = core::redact(e.what());
      failure = std::current_exception();
    } catch (...) {
      error = "unknown failure";
      failure = std::current_exception();
    }
    try {
      // A failed run waits out the same gap, so a broken database is not hammered.
      claims_.finish(key, core::epoch_ms(options_.clock()), started_ms + min_gap.count(), error);
    } catch (const std::exception& e) {
      spdlog::error("scheduler: {} could not be recorded as done: {}", key, core::redact(e.what()));
    }
    if (failure) {
      land([failure](auto& p) { p.set_exception(failure); });
    } else {
      land([&answer](auto& p) { p.set_value(std::move(answer)); });
    }
  });
  return future;
}

}  // namespace varnel::jobs
