#pragma once
// The daily clean-up of the store's growing logs: query, project and sandbox logs after 30 days,
// keep-alive pings after 90. Health snapshots stay (they are the projects' history). Rows go in
// small batches, each its own statement, so a big table never holds the store's write lock long.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/scheduler.hpp"
#include "store/store.hpp"

namespace varnel::jobs {

struct RetentionRule {
  std::string table;
  std::string time_column;
  std::chrono::hours keep;
};

const std::vector<RetentionRule>& retention_rules();

// Removes what the rules no longer keep at `now`; answers the rows removed per rule, in order.
std::vector<std::int64_t> apply_retention(store::Store& store,
                                          std::chrono::system_clock::time_point now,
                                          std::int64_t batch_rows = 1000);

// The daily job for the scheduler.
Job retention_job(store::Store& store);

}  // namespace varnel::jobs
