#pragma once
// The bounded pool both stores keep their connections in: idle ones are reused last-in first-out,
// new ones are opened while fewer than the maximum are open, and otherwise a caller waits for one
// to come back. Opening and checking happen outside the lock, so a slow server never holds up
// callers that could be served from the idle list.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "store/store.hpp"

namespace varnel::store {

template <class Connection>
class ConnectionPool {
 public:
  // `busy_message` is the StoreUnavailable text when no connection came free in time.
  ConnectionPool(int max_connections, std::chrono::milliseconds checkout_wait,
                 std::string busy_message)
      : max_(max_connections < 1 ? 1 : max_connections),
        wait_(checkout_wait),
        busy_message_(std::move(busy_message)) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A connection for one caller. An idle one passes through `revive` first (which may hand back
  // a replacement, or throw: the connection is then dropped from the pool); otherwise `open`
  // makes a new one.
  template <class Open, class Revive>
  std::unique_ptr<Connection> checkout(Open&& open, Revive&& revive) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        lock.unlock();
        try {
          return revive(std::move(connection));
        } catch (...) {
          forget();
          throw;
        }
      }
      if (open_count_ < max_) {
        ++open_count_;
        lock.unlock();
        try {
          return open();
        } catch (...) {
          forget();
          throw;
        }
      }
      if (!available_.wait_for(lock, wait_, [&] { return !idle_.empty() || open_count_ < max_; }))
        throw StoreUnavailable(busy_message_);
    }
  }

  // The first connection, opened by the store itself to check its settings.
  void adopt(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex_);
      ++open_count_;
    }
    give_back(std::move(connection));
  }

  void give_back(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(connection));
    }
    available_.notify_one();
  }

  // Closes a connection that must not be reused and frees its place.
  void forget(std::unique_ptr<Connection> connection) {
    connection.reset();
    forget();
  }

 private:
  void forget() {
    {
      std::lock_guard lock(mutex_);
      --open_count_;
    }
    available_.notify_one();
  }

  const int max_;
  const std::chrono::milliseconds wait_;
  const std::string busy_message_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int open_count_ = 0;
};

}  // namespace varnel::store
