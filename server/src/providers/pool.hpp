#pragma once
// A bounded pool of connections per key (one key per project and set of credentials). Idle
// connections are reused newest first, checked before reuse when they have been idle a while,
// and closed after the idle time-out. Thread-safe; connecting and closing happen outside the
// lock.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "providers/errors.hpp"

namespace varnel::providers {

struct PoolLimits {
  std::size_t per_key = 4;  // open connections to one database
  std::size_t total = 64;   // open connections over all databases
  std::chrono::seconds idle_timeout{300};
  std::chrono::seconds check_after{30};    // idle longer than this → health check on borrow
  std::chrono::milliseconds wait{10'000};  // how long a borrow waits for a free connection
};

struct PoolStats {
  std::size_t open = 0;
  std::size_t idle = 0;
  std::size_t in_use = 0;
  std::size_t created = 0;  // connections opened since start
  std::size_t reused = 0;   // borrows served from the idle list
};

// Connection types stay private to their provider's .cpp file; a provider whose connection
// type is incomplete in its header declares a specialisation of this deleter there.
template <typename Conn>
struct ConnDeleter {
  void operator()(Conn* conn) const { delete conn; }
};

template <typename Conn>
class ConnectionPool {
 public:
  using Clock = std::chrono::steady_clock;
  using Owned = std::unique_ptr<Conn, ConnDeleter<Conn>>;
  using Factory = std::function<std::unique_ptr<Conn>()>;
  using HealthCheck = std::function<bool(Conn&)>;

  explicit ConnectionPool(PoolLimits limits = {}) : limits_(limits) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A borrowed connection; it goes back to the pool when the lease ends, unless discarded.
  class Lease {
   public:
    Lease() = default;
    Lease(ConnectionPool* pool, std::string key, Owned conn)
        : pool_(pool), key_(std::move(key)), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept { *this = std::move(other); }
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        release();
        pool_ = std::exchange(other.pool_, nullptr);
        key_ = std::move(other.key_);
        conn_ = std::move(other.conn_);
      }
      return *this;
    }
    ~Lease() { release(); }
    Conn& operator*() const { return *conn_; }
    Conn* operator->() const { return conn_.get(); }
    // The connection is broken or in an unknown state: close it instead of reusing it.
    void discard() {
      if (pool_ != nullptr) pool_->give_back(key_, std::move(conn_), false);
      pool_ = nullptr;
    }

   private:
    void release() {
      if (pool_ != nullptr) pool_->give_back(key_, std::move(conn_), true);
      pool_ = nullptr;
    }
    ConnectionPool* pool_ = nullptr;
    std::string key_;
    Owned conn_;
  };

  Lease borrow(const std::string& key, const Factory& connect, const HealthCheck& healthy) {
    const auto deadline = Clock::now() + limits_.wait;
    std::vector<Owned> to_close;
    std::unique_lock lock(mutex_);
    for (;;) {
      collect_expired(to_close);
      Slot& slot = slots_[key];
      if (!slot.idle.empty()) {
        Idle idle = std::move(slot.idle.back());
        slot.idle.pop_back();
        ++slot.in_use;
        ++stats_.reused;
        lock.unlock();
        to_close.clear();
        if (Clock::now() - idle.since < limits_.check_after || healthy(*idle.conn)) {
          return Lease(this, key, std::move(idle.conn));
        }
        // Broken while idle: close it and try again.
        give_back(key, std::move(idle.conn), false);
        lock.lock();
        continue;
      }
      if (slot.in_use < limits_.per_key &&
          (open_count() < limits_.total || evict_one_idle(to_close))) {
        ++slot.in_use;
        ++stats_.created;
        lock.unlock();
        to_close.clear();
        try {
          return Lease(this, key, Owned(connect().release()));
        } catch (...) {
          std::lock_guard relock(mutex_);
          --slots_[key].in_use;
          --stats_.created;
          changed_.notify_all();
          throw;
        }
      }
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
        throw ProviderError(ErrorKind::busy,
                            "Every connection to this database is in use; try again shortly.");
      }
    }
  }

  // Closes connections idle longer than the idle time-out.
  void sweep() {
    std::vector<Owned> to_close;
    std::lock_guard lock(mutex_);
    collect_expired(to_close);
    // to_close is destroyed after the lock is released (declared first).
  }

  PoolStats stats() const {
    std::lock_guard lock(mutex_);
    PoolStats out = stats_;
    for (const auto& [key, slot] : slots_) {
      out.idle += slot.idle.size();
      out.in_use += slot.in_use;
    }
    out.open = out.idle + out.in_use;
    return out;
  }

  const PoolLimits& limits() const { return limits_; }

 private:
  struct Idle {
    Owned conn;
    Clock::time_point since;
  };
  struct Slot {
    std::vector<Idle> idle;  // oldest first
    std::size_t in_use = 0;
  };

  void give_back(const std::string& key, Owned conn, bool reusable) {
    Owned to_close;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[key];
      --slot.in_use;
      if (reusable && conn) {
        slot.idle.push_back(Idle{std::move(conn), Clock::now()});
      } else {
        to_close = std::move(conn);
      }
      changed_.notify_all();
    }
  }

  std::size_t open_count() const {
    std::size_t n = 0;
    for (const auto& [key, slot] : slots_) n += slot.idle.size() + slot.in_use;
    return n;
  }

  // Frees room for a new connection by closing the oldest idle one of any key.
  bool evict_one_idle(std::vector<Owned>& to_close) {
    Slot* oldest = nullptr;
    for (auto& [key, slot] : slots_) {
      if (!slot.idle.empty() &&
          (oldest == nullptr || slot.idle.front().since < oldest->idle.front().since)) {
        oldest = &slot;
      }
    }
    if (oldest == nullptr) return false;
    to_close.push_back(std::move(oldest->idle.front().conn));
    oldest->idle.erase(oldest->idle.begin());
    return true;
  }

  void collect_expired(std::vector<Owned>& to_close) {
    const auto limit = Clock::now() - limits_.idle_timeout;
    for (auto it = slots_.begin(); it != slots_.end();) {
      auto& idle = it->second.idle;
      while (!idle.empty() && idle.front().since < limit) {
        to_close.push_back(std::move(idle.front().conn));
        idle.erase(idle.begin());
      }
      if (idle.empty() && it->second.in_use == 0) {
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
  }

  PoolLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Slot> slots_;
  PoolStats stats_;
};

}  // namespace varnel::providers
