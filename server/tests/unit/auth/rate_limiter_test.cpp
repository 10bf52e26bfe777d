#include "http/rate_limiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace varnel::http {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  RateLimiter::Clock fn() {
    return [this] { return now; };
  }
};

TEST(RateLimiter, CountsEventsPerKeyWithinTheWindow) {
  FakeClock clock;
  RateLimiter limiter(3, 60s, 1000, clock.fn());
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_FALSE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("b"));  // keys are independent
  clock.now += 59s;
  EXPECT_FALSE(limiter.allow("a"));
  EXPECT_EQ(limiter.retry_after("a"), 1s);
  clock.now += 1s;  // the window that began with the first event is over
  EXPECT_EQ(limiter.retry_after("a"), 0s);
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_FALSE(limiter.allow("a"));
}

TEST(RateLimiter, RefusedAttemptsDoNotExtendTheWindow) {
  FakeClock clock;
  RateLimiter limiter(1, 10s, 1000, clock.fn());
  EXPECT_TRUE(limiter.allow("k"));
  for (int i = 0; i < 9; ++i) {
    clock.now += 1s;
    EXPECT_FALSE(limiter.allow("k"));
  }
  clock.now += 1s;
  EXPECT_TRUE(limiter.allow("k"));
}

TEST(RateLimiter, MemoryStaysBoundedUnderAFloodOfKeys) {
  FakeClock clock;
  RateLimiter limiter(1, 60s, 160, clock.fn());
  for (int i = 0; i < 10'000; ++i) limiter.allow("flood-" + std::to_string(i));
  EXPECT_LE(limiter.size(), 160u);
  // Expired windows are dropped first, so a later key still gets in.
  clock.now += 61s;
  EXPECT_TRUE(limiter.allow("late"));
  EXPECT_LE(limiter.size(), 160u);
}

TEST(RateLimiter, ConcurrentCallersNeverExceedTheLimit) {
  RateLimiter limiter(100, 3600s);
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (limiter.allow("shared")) ++allowed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(allowed.load(), 100);
}

TEST(RateLimiter, RejectsNonsenseLimits) {
  EXPECT_THROW(RateLimiter(0, 60s), std::invalid_argument);
  EXPECT_THROW(RateLimiter(5, 0s), std::invalid_argument);
}

}  // namespace
}  // namespace varnel::http
