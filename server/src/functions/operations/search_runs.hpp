#pragma once
// The cross-database searches running now, one per user: a new search by the same user stops
// the older one, whose statements are cancelled on the users' databases, since nobody waits for
// its answer any more. Held by the server's Runtime; thread-safe.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "providers/cancellation.hpp"

namespace varnel::functions::proxy {

// One search: a Cancellation per project and whether a newer search replaced it.
class SearchRun {
 public:
  explicit SearchRun(std::size_t projects) : cancels_(projects) {}
  providers::Cancellation& cancellation(std::size_t project) { return cancels_[project]; }

  // Stops every project's work; idempotent.
  void supersede() {
    {
      std::lock_guard lock(mutex_);
      superseded_ = true;
    }
    for (auto& c : cancels_) c.cancel();
  }
  bool superseded() const {
    std::lock_guard lock(mutex_);
    return superseded_;
  }

  // For the watchdog: waits until `until` or finish(); answers false once finished.
  template <typename TimePoint>
  bool wait_until(TimePoint until) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return finished_; });
    return !finished_;
  }
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool superseded_ = false;
  bool finished_ = false;
  std::vector<providers::Cancellation> cancels_;
};

// How long a search may take; tests shorten or lengthen these.
struct SearchLimits {
  std::chrono::milliseconds project_budget{10'000};
  std::chrono::milliseconds deadline{20'000};  // the whole search
  std::chrono::milliseconds statement{3'000};  // one table's read
};

class SearchRuns {
 public:
  SearchLimits limits;

  // Registers `run` as the user's search while the guard lives, superseding the one before.
  class Registration {
   public:
    Registration(SearchRuns& runs, std::string user, SearchRun& run)
        : runs_(runs), user_(std::move(user)), run_(run) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() {
      std::lock_guard lock(runs_.mutex_);
      auto it = runs_.running_.find(user_);
      if (it != runs_.running_.end() && it->second == &run_) runs_.running_.erase(it);
    }

   private:
    SearchRuns& runs_;
    std::string user_;
    SearchRun& run_;
  };

  [[nodiscard]] Registration start(const std::string& user, SearchRun& run) {
    std::lock_guard lock(mutex_);
    auto& slot = running_[user];
    // The older run stays registered until replaced here, and its guard erases it under this
    // lock, so it is alive while superseded.
    if (slot != nullptr) slot->supersede();
    slot = &run;
    return Registration(*this, user, run);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, SearchRun*> running_;
};

}  // namespace varnel::functions::proxy
