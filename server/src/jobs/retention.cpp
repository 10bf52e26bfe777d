#include "jobs/retention.hpp"

#include <spdlog/spdlog.h>

#include "core/time_text.hpp"

namespace varnel::jobs {

const std::vector<RetentionRule>& retention_rules() {
  static const std::vector<RetentionRule> rules{
      {"project_logs", "created_at", std::chrono::hours(24 * 30)},
      {"db_query_logs", "created_at", std::chrono::hours(24 * 30)},
      {"edge_function_sandbox_runs", "created_at", std::chrono::hours(24 * 30)},
      {"keep_alive_pings", "pinged_at", std::chrono::hours(24 * 90)},
  };
  return rules;
}

std::vector<std::int64_t> apply_retention(store::Store& store,
                                          std::chrono::system_clock::time_point now,
                                          std::int64_t batch_rows) {
  std::vector<std::int64_t> removed;
  for (const auto& rule : retention_rules()) {
    const std::string cutoff = core::iso_utc_ms(now - rule.keep);
    // Table and column names come from the list above, never from outside.
    const std::string sql = "DELETE FROM " + rule.table + " WHERE id IN (SELECT id FROM " +
                            rule.table + " WHERE " + rule.time_column + " < $1 LIMIT $2)";
    std::int64_t total = 0;
    for (;;) {
      const auto r = store.execute(sql, {cutoff, batch_rows});
      total += r.affected;
      if (r.affected < batch_rows) break;
    }
    removed.push_back(total);
  }
  return removed;
}

Job retention_job(store::Store& store) {
  return Job{"retention", std::chrono::hours(24),
             [&store](std::chrono::system_clock::time_point now) {
               const auto removed = apply_retention(store, now);
               std::int64_t total = 0;
               for (auto n : removed) total += n;
               if (total > 0) spdlog::info("retention: removed {} old log row(s)", total);
             }};
}

}  // namespace varnel::jobs
