// `project-proxy` · `monitoring-overview`: today's traffic of a project from our own logs, plus
// live figures from its database, sampled at most once a minute per project.
#include <algorithm>
#include <vector>

#include "functions/operations/live_samples.hpp"
#include "functions/operations/own_activity.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/kind.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;

LiveSample live_sample(ProjectCall& call, std::chrono::system_clock::time_point now) {
  MonitoringState& state = call.context().runtime.monitoring;
  const std::string& id = call.project().id;
  if (auto kept = state.samples.fresh(id, now, state.options.sample_lifetime)) return *kept;
  LiveSample sample;
  const auto kind = providers::parse_kind(call.project().db_provider);
  try {
    if (kind) sample = sample_database(call.provider(), *kind, state.options, now);
  } catch (const std::exception&) {
    // No stored credentials or an unreachable database: the overview stands on our own logs.
  }
  // An unreachable database is kept too, so a page polling it does not wait on it every time.
  state.samples.keep(id, now, sample);
  return sample;
}

// Both lists longest first, at most 20.
json::array merge_slow_queries(json::array own, const json::array& statements) {
  std::vector<json::value> all(own.begin(), own.end());
  all.insert(all.end(), statements.begin(), statements.end());
  std::stable_sort(all.begin(), all.end(), [](const json::value& a, const json::value& b) {
    return a.at("duration_ms").to_number<std::int64_t>() >
           b.at("duration_ms").to_number<std::int64_t>();
  });
  if (all.size() > 20) all.resize(20);
  return json::array(all.begin(), all.end());
}

json::array merge_errors(json::array own, const json::array& lock_waits) {
  std::vector<json::value> all(lock_waits.begin(), lock_waits.end());
  all.insert(all.end(), own.begin(), own.end());
  std::stable_sort(all.begin(), all.end(), [](const json::value& a, const json::value& b) {
    return a.at("created_at").as_string() > b.at("created_at").as_string();
  });
  if (all.size() > 20) all.resize(20);
  return json::array(all.begin(), all.end());
}

json::value monitoring_overview(ProjectCall& call) {
  const MonitoringOptions& options = call.context().runtime.monitoring.options;
  const auto now = options.clock();
  OwnActivity own =
      own_activity(call.context().store, call.project().id, now, options.slow_query);
  LiveSample live = live_sample(call, now);
  const Health health = health_of(own.totals, live.longest_lock_wait_ms, options);
  return json::object{
      {"status", health_name(health)},
      {"kpis",
       {{"queries_today", own.totals.queries},
        {"avg_query_ms", own.totals.avg_ms},
        {"error_count", own.totals.errors},
        {"active_users", live.active_users}}},
      {"metrics", std::move(live.metrics)},
      {"timeseries", std::move(own.timeseries)},
      {"activity", std::move(own.activity)},
      {"recent_errors", merge_errors(std::move(own.recent_errors), live.lock_waits)},
      {"slow_queries", merge_slow_queries(std::move(own.slow_queries), live.slow_queries)}};
}

}  // namespace

void add_monitoring_actions(ProjectActionTable& table) {
  table.emplace("monitoring-overview", monitoring_overview);
}

}  // namespace varnel::functions::proxy
