#pragma once
// The monitoring overview's figures from our own logs of a project: today's statements
// (`db_query_logs`, "today" being the current UTC day) and the newest `project_logs` lines.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "functions/operations/monitoring_state.hpp"
#include "store/store.hpp"

namespace varnel::functions::proxy {

struct QueryTotals {
  std::int64_t queries = 0;
  std::int64_t errors = 0;
  std::int64_t avg_ms = 0;  // rounded mean over the successful statements
};

enum class Health { healthy, warning, critical };
std::string_view health_name(Health health);

// critical: an error rate of 25 % or more over at least 4 statements, or a mean of 2 s or more;
// warning: an error rate of 5 % or more, a mean of 500 ms or more, or a lock wait longer than
// the options allow; healthy otherwise.
Health health_of(const QueryTotals& totals, std::int64_t longest_lock_wait_ms,
                 const MonitoringOptions& options);

struct OwnActivity {
  QueryTotals totals;
  boost::json::array timeseries;     // {ts, queries, errors} per hour from 00:00 to now's hour
  boost::json::array slow_queries;   // the 20 longest of today at or above the slow threshold
  boost::json::array recent_errors;  // newest first: failed statements and error lines
  boost::json::array activity;       // the newest 60 log lines
};

OwnActivity own_activity(store::Store& store, const std::string& project_id,
                         std::chrono::system_clock::time_point now,
                         std::chrono::milliseconds slow_query);

}  // namespace varnel::functions::proxy
