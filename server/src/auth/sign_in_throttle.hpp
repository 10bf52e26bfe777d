#pragma once
// Password guessing, slowed without locking anyone out. Failures count per (account, client
// address): a few are free, then each further attempt from that pair waits, the wait doubling per
// failure up to a cap. Whoever guesses from one address thus slows only themselves; the owner
// signing in from elsewhere is not affected. When one account collects many failures from all
// addresses together (guessing spread over many addresses), every address's wait starts after its
// first failure instead; an address without failures still gets its attempt, so a correct
// password from a new place is never refused. A success clears its pair. In memory, per server,
// bounded in size; times come from the caller so tests can move them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnel::auth {

struct SignInThrottleConfig {
  int free_failures = 5;  // per (account, address) before waiting starts
  std::chrono::seconds pair_memory{std::chrono::hours(1)};  // a quiet pair is forgotten after this
  std::chrono::seconds first_wait{30};                      // doubles per further failure
  std::chrono::seconds max_wait{std::chrono::minutes(15)};
  int account_ceiling = 20;  // failures of one account, all addresses, within account_window
  std::chrono::seconds account_window{std::chrono::minutes(15)};
  std::size_t max_entries = 100'000;
};

class SignInThrottle {
 public:
  explicit SignInThrottle(SignInThrottleConfig config);

  // Zero when this pair may try now, else how long it must wait (whole seconds, at least 1).
  std::chrono::seconds wait(std::string_view account, std::string_view client,
                            std::int64_t now_ms) const;
  void failed(std::string_view account, std::string_view client, std::int64_t now_ms);
  void succeeded(std::string_view account, std::string_view client);

 private:
  struct Pair {
    int failures = 0;
    std::int64_t last_failure = 0;
  };
  struct Account {
    int failures = 0;
    std::int64_t window_start = 0;
  };
  static std::string pair_key(std::string_view account, std::string_view client);
  std::int64_t wait_ms(const Pair& pair, bool account_under_attack) const;
  bool under_attack(std::string_view account, std::int64_t now_ms) const;
  void make_room(std::int64_t now_ms);

  SignInThrottleConfig config_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Pair> pairs_;
  std::unordered_map<std::string, Account> accounts_;
};

}  // namespace varnel::auth
