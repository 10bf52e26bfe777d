#pragma once
// Health measurements kept for a while per project, because every open health page and the
// snapshot job may ask at once and each measurement costs the user's database a few catalog
// reads (and wakes a suspended serverless compute). A measurement under way is joined by
// whoever asks for the same project meanwhile, even with force_refresh; a finished one is
// reused until it is `lifetime` old unless the caller forces a new one. Failures are not kept.
#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace varnel::functions::health {

class MeasurementCache {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Outcome {
    boost::json::object metrics;
    bool shared = false;  // taken from the cache or from a measurement already under way
  };

  explicit MeasurementCache(
      Clock clock = [] { return std::chrono::system_clock::now(); },
      std::chrono::seconds lifetime = std::chrono::seconds(60))
      : clock_(std::move(clock)), lifetime_(lifetime) {}

  void set_clock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
  }

  // The failure of `measure` reaches every caller that joined it.
  Outcome get(const std::string& key, bool force_refresh,
              const std::function<boost::json::object()>& measure) {
    std::shared_ptr<std::promise<boost::json::object>> promise;
    std::shared_future<boost::json::object> result;
    std::chrono::system_clock::time_point started;
    {
      std::lock_guard lock(mutex_);
      const auto now = clock_();
      if (auto it = entries_.find(key); it != entries_.end()) {
        Entry& e = it->second;
        const bool fresh = now >= e.started && now - e.started < lifetime_;
        if (!e.done || (!force_refresh && fresh)) result = e.result;
      }
      if (!result.valid()) {
        promise = std::make_shared<std::promise<boost::json::object>>();
        result = promise->get_future().share();
        entries_[key] = Entry{now, result, false};
        started = now;
      }
    }
    if (!promise) return {result.get(), true};

    try {
      promise->set_value(measure());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      // A newer measurement may have replaced this one meanwhile; leave it alone.
      if (it != entries_.end() && it->second.started == started && !it->second.done) {
        bool failed = false;
        try {
          (void)result.get();
        } catch (...) {
          failed = true;
        }
        if (failed) {
          entries_.erase(it);
        } else {
          it->second.done = true;
        }
      }
    }
    return {result.get(), false};
  }

 private:
  struct Entry {
    std::chrono::system_clock::time_point started;
    std::shared_future<boost::json::object> result;
    bool done = false;
  };
  std::mutex mutex_;
  Clock clock_;
  std::chrono::seconds lifetime_;
  std::map<std::string, Entry> entries_;
};

}  // namespace varnel::functions::health
