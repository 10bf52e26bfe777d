// The monitoring status at its boundaries: error rate, mean time and lock waits.
#include <gtest/gtest.h>

#include "functions/operations/own_activity.hpp"

namespace varnel::functions::proxy {
namespace {

TEST(MonitoringHealth, GradesAtEachBoundary) {
  MonitoringOptions options;
  options.lock_wait_warning = std::chrono::milliseconds(30'000);
  struct Case {
    QueryTotals totals;
    std::int64_t lock_wait_ms;
    Health expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, Health::healthy},
      {{4, 1, 10}, 0, Health::critical},     // 25 % over four statements
      {{3, 1, 10}, 0, Health::warning},      // 33 % but fewer than four
      {{100, 24, 10}, 0, Health::warning},   // 24 %
      {{100, 5, 10}, 0, Health::warning},    // 5 %
      {{100, 4, 10}, 0, Health::healthy},    // 4 %
      {{10, 0, 499}, 0, Health::healthy},
      {{10, 0, 500}, 0, Health::warning},
      {{10, 0, 1999}, 0, Health::warning},
      {{10, 0, 2000}, 0, Health::critical},
      {{10, 0, 10}, 30'000, Health::healthy},  // a wait of exactly the limit is not over it
      {{10, 0, 10}, 30'001, Health::warning},
      {{4, 1, 10}, 60'000, Health::critical},  // a lock wait never lowers the grade
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.totals.queries << " queries, " << c.totals.errors
                                    << " errors, " << c.totals.avg_ms << " ms, lock "
                                    << c.lock_wait_ms);
    EXPECT_EQ(health_of(c.totals, c.lock_wait_ms, options), c.expected);
  }
}

}  // namespace
}  // namespace varnel::functions::proxy
