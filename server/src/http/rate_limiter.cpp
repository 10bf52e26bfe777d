/*
 * Keeps a fixed-window counter per key, spread over 16 shards that each have their own lock and
 * are chosen by the key's hash. Callers with different keys therefore rarely wait on each other.
 * allow() counts an event and decides; retry_after() reads the same entry to tell a refused key
 * how long to wait; size() adds up all shards. Each shard caps its own number of entries at
 * max_keys / 16.
 */
#include "http/rate_limiter.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace varnel::http {
namespace {

constexpr std::size_t kShards = 16;
constexpr std::size_t kDefaultMaxKeys = 100'000;

// A transparent hash, used together with std::equal_to<>, lets find() take a string_view without
// building a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct RateLimiter::Shard {
  struct Entry {
    std::chrono::steady_clock::time_point start;
    int count = 0;
  };
  mutable std::mutex mutex;
  std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> entries;
};

RateLimiter::RateLimiter(int max_events, std::chrono::seconds window)
    : RateLimiter(max_events, window, kDefaultMaxKeys, {}) {}

RateLimiter::RateLimiter(int max_events, std::chrono::seconds window, std::size_t max_keys,
                         Clock clock)
    : max_events_(max_events),
      window_(window),
      max_keys_per_shard_(std::max<std::size_t>(1, max_keys / kShards)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      shards_(new Shard[kShards]) {
  // Checked after the members are built. The rules are at least one event and a window of at least
  // 1 s.
  if (max_events < 1 || window.count() < 1) {
    throw std::invalid_argument("RateLimiter needs at least one event per window of 1 s or more");
  }
}

RateLimiter::~RateLimiter() = default;

RateLimiter::Shard& RateLimiter::shard_for(std::string_view key) const {
  return shards_[std::hash<std::string_view>{}(key) % kShards];
}

bool RateLimiter::allow(std::string_view key) {
  const auto now = clock_();
  Shard& shard = shard_for(key);
  std::lock_guard lock(shard.mutex);

  auto it = shard.entries.find(key);
  if (it == shard.entries.end()) {
    // A new key in a full shard first drops every entry whose window has ended.
    if (shard.entries.size() >= max_keys_per_shard_) {
      std::erase_if(shard.entries, [&](const auto& e) { return now - e.second.start >= window_; });
    }
    if (shard.entries.size() >= max_keys_per_shard_) {
      // Still full of live windows: forget the oldest one rather than refuse everybody.
      auto oldest = std::min_element(
          shard.entries.begin(), shard.entries.end(),
          [](const auto& a, const auto& b) { return a.second.start < b.second.start; });
      shard.entries.erase(oldest);
    }
    shard.entries.emplace(std::string(key), Shard::Entry{now, 1});
    return true;
  }

  auto& entry = it->second;
  // Once the window has passed, it restarts now with a zero count, so the event counted below is
  // the first of the new window.
  if (now - entry.start >= window_) {
    entry.start = now;
    entry.count = 0;
  }
  // Refused events are not counted. Example with max 3 and a 60 s window: events at 0, 10 and 20 s
  // pass, one at 30 s is refused, and one at 60 s starts a new window.
  if (entry.count >= max_events_) return false;
  ++entry.count;
  return true;
}

std::chrono::seconds RateLimiter::retry_after(std::string_view key) const {
  const auto now = clock_();
  Shard& shard = shard_for(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(key);
  // Zero unless the key has used up its whole allowance in the current window.
  if (it == shard.entries.end() || it->second.count < max_events_) return std::chrono::seconds(0);
  const auto left = it->second.start + window_ - now;
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::seconds(0);
  // Rounds up: with start 0, a 60 s window and now 20.3 s, 39.7 s are left, reported as 40 s.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

std::size_t RateLimiter::size() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < kShards; ++i) {
    // Shards are locked one at a time, so under concurrent use the total is not a single snapshot.
    std::lock_guard lock(shards_[i].mutex);
    total += shards_[i].entries.size();
  }
  return total;
}

}  // namespace varnel::http
