#include "functions/explorer/schema_sync_flights.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace varnel::functions::proxy {
namespace {

SyncOutcome synced(const std::string& at) {
  SyncOutcome o;
  o.ok = true;
  o.last_synced_at = at;
  return o;
}

TEST(SchemaSyncFlightsTest, RunsPerProjectAndAnswersFailuresAsOutcomes) {
  SchemaSyncFlights flights;

  // Another project's sync runs while one is going (a project does not wait on another).
  const SyncOutcome outer = flights.run("p1", [&] {
    const SyncOutcome inner = flights.run("p2", [] { return synced("inner"); });
    EXPECT_EQ(inner.last_synced_at, "inner");
    return synced("outer");
  });
  EXPECT_EQ(outer.last_synced_at, "outer");

  // A sync that throws answers a failed outcome instead of leaving joiners hanging ...
  const SyncOutcome failed =
      flights.run("p1", []() -> SyncOutcome { throw std::runtime_error("catalogue gone"); });
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "The schema could not be read.");
  // ... and a finished run, failed or not, is not answered again: the next call syncs anew.
  EXPECT_EQ(flights.run("p1", [] { return synced("again"); }).last_synced_at, "again");
}

}  // namespace
}  // namespace varnel::functions::proxy
