#pragma once
// What the monitoring overview keeps between calls: its thresholds and clock (tests move both),
// and the live samples of each project's database, reused for a while because every open
// monitoring page asks every 15 s and a sample costs the user's database a few catalog reads.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace varnel::functions::proxy {

struct MonitoringOptions {
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
  std::chrono::milliseconds slow_query{200};         // at least this long is a slow query
  std::chrono::milliseconds lock_wait_error{5'000};  // a longer lock wait is an error entry
  std::chrono::milliseconds lock_wait_warning{30'000};  // a longer one raises the status
  std::chrono::seconds sample_lifetime{60};
};

// Read from the user's database, never stored.
struct LiveSample {
  boost::json::array metrics;        // {name, value, ts}
  std::int64_t active_users = 0;
  boost::json::array slow_queries;   // slow-query entries from the statement statistics
  boost::json::array lock_waits;     // recent-error entries of kind lock_wait
  std::int64_t longest_lock_wait_ms = 0;
};

class LiveSampleCache {
 public:
  // The project's sample when taken less than `lifetime` before `now`.
  std::optional<LiveSample> fresh(const std::string& project_id,
                                  std::chrono::system_clock::time_point now,
                                  std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    const auto it = samples_.find(project_id);
    if (it == samples_.end() || now - it->second.taken_at >= lifetime || now < it->second.taken_at)
      return std::nullopt;
    return it->second.sample;
  }
  void keep(const std::string& project_id, std::chrono::system_clock::time_point taken_at,
            LiveSample sample) {
    std::lock_guard lock(mutex_);
    samples_[project_id] = {taken_at, std::move(sample)};
  }

 private:
  struct Entry {
    std::chrono::system_clock::time_point taken_at;
    LiveSample sample;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> samples_;
};

struct MonitoringState {
  MonitoringOptions options;
  LiveSampleCache samples;
};

}  // namespace varnel::functions::proxy
