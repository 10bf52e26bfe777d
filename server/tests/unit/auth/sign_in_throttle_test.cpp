#include "auth/sign_in_throttle.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnel::auth {
namespace {

using std::chrono::seconds;

SignInThrottleConfig small() {
  SignInThrottleConfig c;
  c.free_failures = 3;
  c.first_wait = seconds(10);
  c.max_wait = seconds(60);
  c.account_ceiling = 6;
  c.account_window = seconds(600);
  return c;
}

constexpr std::int64_t kStart = 1'800'000'000'000;

TEST(SignInThrottle, WaitsDoublePerFailureAfterTheFreeOnesUpToTheCap) {
  SignInThrottle throttle(small());
  // failures so far → wait right after the last one
  const std::vector<std::pair<int, int>> expected = {{1, 0},  {2, 0},  {3, 10}, {4, 20},
                                                     {5, 40}, {6, 60}, {7, 60}};
  std::int64_t now = kStart;
  for (const auto& [failures, wait] : expected) {
    throttle.failed("ada@example.com", "10.0.0.1", now);
    EXPECT_EQ(throttle.wait("ada@example.com", "10.0.0.1", now), seconds(wait))
        << failures << " failures";
    now += wait * 1000;  // the next attempt comes exactly when allowed
    EXPECT_EQ(throttle.wait("ada@example.com", "10.0.0.1", now), seconds(0));
  }
}

TEST(SignInThrottle, OnePairsFailuresDoNotSlowOtherPairs) {
  SignInThrottle throttle(small());
  for (int i = 0; i < 5; ++i) throttle.failed("victim@example.com", "203.0.113.9", kStart);
  EXPECT_GT(throttle.wait("victim@example.com", "203.0.113.9", kStart), seconds(0));
  EXPECT_EQ(throttle.wait("victim@example.com", "198.51.100.7", kStart), seconds(0));
  EXPECT_EQ(throttle.wait("other@example.com", "203.0.113.9", kStart), seconds(0));
}

TEST(SignInThrottle, ASuccessClearsOnlyItsPair) {
  SignInThrottleConfig c = small();
  c.account_ceiling = 100;
  SignInThrottle throttle(c);
  for (int i = 0; i < 3; ++i) {
    throttle.failed("ada@example.com", "10.0.0.1", kStart);
    throttle.failed("ada@example.com", "10.0.0.2", kStart);
  }
  throttle.succeeded("ada@example.com", "10.0.0.1");
  EXPECT_EQ(throttle.wait("ada@example.com", "10.0.0.1", kStart), seconds(0));
  EXPECT_EQ(throttle.wait("ada@example.com", "10.0.0.2", kStart), seconds(10));
}

TEST(SignInThrottle, AnAccountUnderWideAttackSlowsEveryAddressAfterOneFailureButNotNewOnes) {
  SignInThrottle throttle(small());
  // Six addresses, one failure each: no pair reached its free three, the account its ceiling.
  for (int i = 0; i < 6; ++i) {
    const std::string address = "192.0.2." + std::to_string(i);
    EXPECT_EQ(throttle.wait("ada@example.com", address, kStart), seconds(0)) << address;
    throttle.failed("ada@example.com", address, kStart);
  }
  EXPECT_EQ(throttle.wait("ada@example.com", "192.0.2.0", kStart), seconds(10));
  EXPECT_EQ(throttle.wait("ada@example.com", "198.51.100.1", kStart), seconds(0));  // new place
  EXPECT_EQ(throttle.wait("bob@example.com", "192.0.2.0", kStart), seconds(0));
  // Once the account's window has passed, the usual allowance is back.
  const std::int64_t later = kStart + 601'000;
  EXPECT_EQ(throttle.wait("ada@example.com", "192.0.2.0", later), seconds(0));
}

TEST(SignInThrottle, StaysWithinItsEntryBound) {
  SignInThrottleConfig c = small();
  c.max_entries = 4;
  SignInThrottle throttle(c);
  for (int i = 0; i < 50; ++i) {
    for (int k = 0; k < 3; ++k) {
      throttle.failed("user" + std::to_string(i) + "@example.com", "10.0.0.1", kStart + i);
    }
  }
  // The newest pair is remembered; the first ones made room for it.
  EXPECT_EQ(throttle.wait("user49@example.com", "10.0.0.1", kStart + 49), seconds(10));
  EXPECT_EQ(throttle.wait("user0@example.com", "10.0.0.1", kStart + 49), seconds(0));
}

}  // namespace
}  // namespace varnel::auth
