// The health measurement cache: a measurement under way is joined (even when forced), a finished
// one is reused for 60 s unless forced, and a failure reaches every caller but is not kept.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "functions/health/measurement_cache.hpp"

namespace varnel::functions::health {
namespace {

using namespace std::chrono_literals;

// The clock reads the harness's now, so tests move time by hand. measured counts measurements, and
// each result carries its count in n, which tells which measurement a caller got.
struct CacheHarness {
  std::chrono::system_clock::time_point now{std::chrono::hours(1000)};
  MeasurementCache cache{[this] { return now; }};
  std::atomic<int> measured{0};

  MeasurementCache::Outcome get(bool force) {
    return cache.get("p1", force, [this] { return boost::json::object{{"n", ++measured}}; });
  }
};

TEST(MeasurementCache, JoinsAMeasurementUnderWayEvenWhenForced) {
  CacheHarness h;
  std::promise<void> entered, release;
  // The first, forced measurement signals entered and then blocks until release, so it is still
  // under way when the second caller arrives.
  auto slow = std::async(std::launch::async, [&] {
    return h.cache.get("p1", true, [&] {
      entered.set_value();
      release.get_future().wait();
      return boost::json::object{{"n", ++h.measured}};
    });
  });
  entered.get_future().wait();
  auto joined = std::async(std::launch::async, [&] { return h.get(true); });
  // Gives the joining call time to reach the cache while the first measurement is still blocked.
  std::this_thread::sleep_for(50ms);
  release.set_value();
  const auto first = slow.get();
  const auto second = joined.get();
  EXPECT_EQ(h.measured, 1);
  EXPECT_FALSE(first.shared);
  EXPECT_TRUE(second.shared);
  EXPECT_EQ(second.metrics, first.metrics);
}

TEST(MeasurementCache, ReusesAFinishedMeasurementForSixtySecondsUnlessForced) {
  CacheHarness h;
  // Times add up: 0, then 30, then a forced measurement at 30, reuse at 89 (59 s after it), and a
  // new measurement at 90, when the result is 60 s old.
  const struct {
    const char* name;
    std::chrono::seconds later;
    bool force;
    bool shared;
  } steps[] = {{"first", 0s, false, false},
               {"soon after", 30s, false, true},
               {"forced", 0s, true, false},
               {"59 s after the forced one", 59s, false, true},
               {"60 s old", 1s, false, false}};
  int expected_measurements = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    h.now += s.later;
    const auto outcome = h.get(s.force);
    if (!s.shared) ++expected_measurements;
    EXPECT_EQ(outcome.shared, s.shared);
    EXPECT_EQ(h.measured, expected_measurements);
    EXPECT_EQ(outcome.metrics.at("n"), expected_measurements);
  }
}

TEST(MeasurementCache, AFailureIsNotKept) {
  CacheHarness h;
  EXPECT_THROW(
      h.cache.get("p1", false, []() -> boost::json::object { throw std::runtime_error("down"); }),
      std::runtime_error);
  // The throwing measurement never increments measured, so 1 here means the next call measured
  // afresh rather than receiving the failure.
  const auto next = h.get(false);
  EXPECT_FALSE(next.shared);
  EXPECT_EQ(h.measured, 1);
}

}  // namespace
}  // namespace varnel::functions::health
