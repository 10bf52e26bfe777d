#include "auth/sign_in_throttle.hpp"

#include <algorithm>

namespace varnel::auth {

SignInThrottle::SignInThrottle(SignInThrottleConfig config) : config_(config) {
  config_.free_failures = std::max(config_.free_failures, 1);
  config_.max_entries = std::max<std::size_t>(config_.max_entries, 1);
}

std::string SignInThrottle::pair_key(std::string_view account, std::string_view client) {
  // A line break cannot occur in a normalised e-mail address, so keys cannot collide.
  std::string key(account);
  key += '\n';
  key += client;
  return key;
}

std::int64_t SignInThrottle::wait_ms(const Pair& pair, bool account_under_attack) const {
  const int free = account_under_attack ? 1 : config_.free_failures;
  if (pair.failures < free) return 0;
  const std::int64_t cap = std::chrono::milliseconds(config_.max_wait).count();
  std::int64_t wait = std::chrono::milliseconds(config_.first_wait).count();
  for (int i = free; i < pair.failures && wait < cap; ++i) wait *= 2;
  return std::min(wait, cap);
}

bool SignInThrottle::under_attack(std::string_view account, std::int64_t now_ms) const {
  const auto it = accounts_.find(std::string(account));
  if (it == accounts_.end()) return false;
  const std::int64_t window = std::chrono::milliseconds(config_.account_window).count();
  return now_ms - it->second.window_start < window &&
         it->second.failures >= config_.account_ceiling;
}

std::chrono::seconds SignInThrottle::wait(std::string_view account, std::string_view client,
                                          std::int64_t now_ms) const {
  std::lock_guard lock(mutex_);
  const auto it = pairs_.find(pair_key(account, client));
  if (it == pairs_.end()) return std::chrono::seconds(0);
  const std::int64_t until =
      it->second.last_failure + wait_ms(it->second, under_attack(account, now_ms));
  if (until <= now_ms) return std::chrono::seconds(0);
  return std::chrono::seconds((until - now_ms + 999) / 1000);
}

void SignInThrottle::failed(std::string_view account, std::string_view client,
                            std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  make_room(now_ms);
  Pair& pair = pairs_[pair_key(account, client)];
  ++pair.failures;
  pair.last_failure = now_ms;

  Account& total = accounts_[std::string(account)];
  const std::int64_t window = std::chrono::milliseconds(config_.account_window).count();
  if (total.failures == 0 || now_ms - total.window_start >= window) {
    total.failures = 0;
    total.window_start = now_ms;
  }
  ++total.failures;
}

void SignInThrottle::succeeded(std::string_view account, std::string_view client) {
  std::lock_guard lock(mutex_);
  pairs_.erase(pair_key(account, client));
}

void SignInThrottle::make_room(std::int64_t now_ms) {
  if (pairs_.size() < config_.max_entries && accounts_.size() < config_.max_entries) return;
  const std::int64_t memory = std::chrono::milliseconds(config_.pair_memory).count();
  const std::int64_t window = std::chrono::milliseconds(config_.account_window).count();
  std::erase_if(pairs_, [&](const auto& entry) {
    return now_ms - entry.second.last_failure >
           std::max(memory, wait_ms(entry.second, /*account_under_attack=*/false));
  });
  std::erase_if(accounts_,
                [&](const auto& entry) { return now_ms - entry.second.window_start >= window; });
  // Still full: the longest-quiet entries go first.
  if (pairs_.size() >= config_.max_entries) {
    const auto oldest = std::min_element(
        pairs_.begin(), pairs_.end(),
        [](const auto& a, const auto& b) { return a.second.last_failure < b.second.last_failure; });
    pairs_.erase(oldest);
  }
  if (accounts_.size() >= config_.max_entries) {
    const auto oldest = std::min_element(
        accounts_.begin(), accounts_.end(),
        [](const auto& a, const auto& b) { return a.second.window_start < b.second.window_start; });
    accounts_.erase(oldest);
  }
}

}  // namespace varnel::auth
