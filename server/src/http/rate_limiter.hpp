#pragma once
// In-memory request limits: at most `max_events` per key in a window that starts at the key's
// first event and restarts once it has passed. Refused attempts do not count. Thread-safe; the
// number of keys is capped, so a flood of distinct keys cannot exhaust memory (expired keys go
// first, then the oldest windows).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varnel::http {

class RateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  RateLimiter(int max_events, std::chrono::seconds window);
  // `clock` replaces the steady clock (tests); `max_keys` bounds memory.
  RateLimiter(int max_events, std::chrono::seconds window, std::size_t max_keys, Clock clock);
  ~RateLimiter();
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // Counts one event for `key` and says whether it is within the limit.
  bool allow(std::string_view key);

  // How long until `key` may act again (zero when it may now); rounded up to whole seconds so it
  // can go into a Retry-After header.
  std::chrono::seconds retry_after(std::string_view key) const;

  // Keys currently remembered (for tests and metrics).
  std::size_t size() const;

  int max_events() const { return max_events_; }
  std::chrono::seconds window() const { return window_; }

 private:
  struct Shard;
  Shard& shard_for(std::string_view key) const;

  int max_events_;
  std::chrono::seconds window_;
  std::size_t max_keys_per_shard_;
  Clock clock_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace varnel::http
