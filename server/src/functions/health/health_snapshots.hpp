#pragma once
// The scheduled health check: every project is measured once per interval (default 6 h) and the
// graded result is stored as a snapshot, the same row the health pages write after a check.
// A project checked more recently (by a person or by an earlier pass) is left alone, because a
// check wakes a suspended serverless database. A few projects are measured at a time.
#include <chrono>
#include <cstddef>

#include "functions/registry.hpp"
#include "jobs/scheduler.hpp"

namespace varnel::functions::health {

struct SnapshotOptions {
  std::chrono::hours interval{6};
  std::size_t measurements_at_once = 2;
};

// Measures the projects due at `now` and stores their snapshots; answers how many were stored.
int take_due_snapshots(const Services& services, const SnapshotOptions& options,
                       std::chrono::system_clock::time_point now);

// The hourly look for due projects; the scheduler runs it.
jobs::Job health_snapshot_job(const Services& services, SnapshotOptions options);

}  // namespace varnel::functions::health
