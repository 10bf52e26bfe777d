#pragma once
// Stopping work on a user's database from another thread. The thread doing the work registers
// how to stop what runs right now (libpq's cancel request, a KILL QUERY from a second
// connection); another thread calls cancel() when the work's time is up or nobody waits for it
// any more. A statement cancelled this way ends on the server too, not only in our client.
#include <functional>
#include <mutex>
#include <utility>

#include "providers/errors.hpp"

namespace varnel::providers {

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // While the returned guard lives, cancel() calls `stop`. cancel() may run while the guard is
  // being destroyed: the destructor waits for it, so `stop` never outlives what it refers to.
  class Watch {
   public:
    explicit Watch(Cancellation* owner) : owner_(owner) {}
    Watch(Watch&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Watch& operator=(Watch&&) = delete;
    ~Watch() {
      if (owner_ == nullptr) return;
      std::lock_guard lock(owner_->mutex_);
      owner_->stop_ = nullptr;
    }

   private:
    Cancellation* owner_;
  };

  [[nodiscard]] Watch watch(std::function<void()> stop) {
    std::lock_guard lock(mutex_);
    stop_ = std::move(stop);
    return Watch(this);
  }

  // Idempotent. Stops the running statement, and every later check answers true.
  void cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    if (stop_) {
      try {
        stop_();
      } catch (...) {
        // The statement's own time limit still ends it.
      }
    }
  }

  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  // Before each new statement: cancelled work starts nothing more.
  void check() const {
    if (cancelled()) throw ProviderError(ErrorKind::timeout, "The search was stopped.");
  }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> stop_;
};

}  // namespace varnel::providers
