/*
 * Runs the scheduled health check. take_due_snapshots selects the projects with no snapshot inside
 * the interval and measures several at a time through the runtime's health_measurements cache. For
 * each measurement, store_snapshot grades it and inserts one project_health_snapshots row. Each
 * project is measured under its owner's context; an unreachable database is written to the project
 * log and stores nothing. health_snapshot_job wraps the pass for the scheduler.
 */
#include "functions/health/health_snapshots.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "core/api_error.hpp"
#include "core/ids.hpp"
#include "core/json_text.hpp"
#include "core/parallel_for.hpp"
#include "functions/health/background_context.hpp"
#include "functions/health/health_grading.hpp"
#include "functions/health/health_measurement.hpp"
#include "functions/runtime.hpp"
#include "store/values.hpp"

namespace varnel::functions::health {
namespace {

namespace json = boost::json;
using Time = std::chrono::system_clock::time_point;

// Rounds to the nearest integer, e.g. 59.5 becomes 60.
std::int64_t whole(double n) { return static_cast<std::int64_t>(std::llround(n)); }

// The row the health pages write for a measurement, with the same defaults.
void store_snapshot(store::Store& store, const proxy::Project& project,
                    const json::object& measurement, Time now) {
  // Missing figures take defaults: size 0, tables and functions 0, active connections null, and a
  // missing or zero limit becomes 60, e.g. max_connections 0 is stored as 60. The whole
  // measurement also goes into raw_metrics.
  const HealthGrade grade = grade_measurement(measurement, Wording::detail);
  const auto size = measured_number(measurement.if_contains("db_size_mb"));
  const auto active = measured_number(measurement.if_contains("active_connections"));
  const auto limit = measured_number(measurement.if_contains("max_connections"));
  const auto tables = measured_number(measurement.if_contains("table_count"));
  const auto functions = measured_number(measurement.if_contains("edge_function_count"));
  json::array warnings;
  for (const auto& w : grade.warnings) warnings.emplace_back(w);
  store.execute(
      "INSERT INTO project_health_snapshots (id, project_id, user_id, db_size_mb, "
      "active_connections, max_connections, table_count, edge_function_count, status, warnings, "
      "raw_metrics, checked_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
      {core::new_uuid(), project.id, project.user_id, size.value_or(0.0),
       active ? store::Value(whole(*active)) : store::Value(),
       limit && whole(*limit) != 0 ? whole(*limit) : std::int64_t{60}, whole(tables.value_or(0)),
       whole(functions.value_or(0)), grade.status, json::serialize(warnings),
       core::json_text(measurement), store::format_timestamp(now)});
}

}  // namespace

int take_due_snapshots(const Services& services, const SnapshotOptions& options, Time now) {
  // A check exactly at now minus the interval counts as due, since the comparison is <=;
  // never-checked projects sort first, then the oldest check, with id as the tie-break.
  const std::string since = store::format_timestamp(now - options.interval);
  // Projects without a check inside the interval, longest waiting first.
  const auto rows = services.store.execute(
      std::string("SELECT ") + kProjectColumns +
          " FROM projects p LEFT JOIN (SELECT project_id, max(checked_at) AS last_checked FROM "
          "project_health_snapshots GROUP BY project_id) h ON h.project_id = p.id "
          "WHERE h.last_checked IS NULL OR h.last_checked <= $1 "
          "ORDER BY h.last_checked IS NOT NULL, h.last_checked, p.id",
      {since});
  std::vector<proxy::Project> due;
  for (const auto& row : rows.rows) due.push_back(project_from_row(row));

  std::mutex count_mutex;
  int stored = 0;
  // At most measurements_at_once projects run together; the stored counter is the one value the
  // workers write in common, hence the mutex.
  core::parallel_for(due.size(), options.measurements_at_once, [&](std::size_t i) {
    const proxy::Project& project = due[i];
    OwnerContext owner(services, project);
    try {
      // The measurement is requested from the runtime's cache by project id; outcome.shared is
      // copied into cache_hit on the stored metrics.
      const auto outcome = services.runtime.health_measurements.get(
          project.id, false, [&] { return measure_project(owner.get(), project); });
      json::object measurement = outcome.metrics;
      measurement["cache_hit"] = outcome.shared;
      store_snapshot(services.store, project, measurement, now);
      std::lock_guard lock(count_mutex);
      ++stored;
    } catch (const core::ApiError& e) {
      // Nothing is stored for a database that could not be reached, as on the health pages.
      proxy::write_project_log(owner.get(), project, "warn", "health",
                               std::string("Scheduled health check failed: ") + e.what(),
                               {{"action", "health-snapshot"}});
    } catch (const std::exception& e) {
      // Any other failure, such as a failed insert, goes only to the server log, and the project
      // is not counted.
      spdlog::error("health: snapshot of project {} failed: {}", project.id, e.what());
    }
  });
  if (stored > 0) spdlog::info("health: stored {} scheduled snapshot(s)", stored);
  return stored;
}

jobs::Job health_snapshot_job(const Services& services, SnapshotOptions options) {
  // Looks every hour (or more often for a shorter interval) so that a project's wait stays near
  // the interval after someone checked it by hand.
  const auto every = std::min<std::chrono::milliseconds>(options.interval, std::chrono::hours(1));
  // The lambda captures services and options by value, so the job keeps its own copies.
  return jobs::Job{"health-snapshots", every,
                   [services, options](Time now) { take_due_snapshots(services, options, now); }};
}

}  // namespace varnel::functions::health
