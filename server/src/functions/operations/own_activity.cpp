/*
 * Builds a project's activity for the current UTC day from the service's own tables: hourly
 * statement and failure counts with the average time of successful statements, the slowest
 * statements, recent errors, and the newest log lines. own_activity works out the day's bounds and
 * calls four helpers in order, each appending to one OwnActivity. health_of later grades those
 * totals together with the longest lock wait, and health_name turns the grade into the text sent
 * to clients.
 */
#include "functions/operations/own_activity.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "store/values.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using Clock = std::chrono::system_clock;

// Slow statements and recent errors are capped at 20 each; the activity feed holds 60 lines.
constexpr std::int64_t kListLimit = 20;
constexpr std::int64_t kActivityLimit = 60;

// Integers pass through and doubles are rounded to the nearest integer. Text is parsed with atoll,
// so non-numeric text gives 0, and any other value, such as a null sum, gives 0.
std::int64_t number(const store::Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(std::llround(*d));
  if (const auto* s = std::get_if<std::string>(&v)) return std::atoll(s->c_str());
  return 0;
}

// Non-text values, including null, become JSON null instead of an empty string.
json::value text_or_null(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return json::value(*s);
  return nullptr;
}

std::string text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// One pass over the day's rows, an hour at a time: per hour, statements, failures and the
// successful ones' time. Each hour is a range of the covering index, so no row is read and no
// time is converted; the sums cost little more than counting the day.
void add_totals_and_series(store::Store& store, const std::string& project_id,
                           Clock::time_point day_start, int hours, OwnActivity& out) {
  std::string sql;
  std::vector<store::Value> params{project_id};
  // Builds hours + 1 boundaries after the project id, so hour h uses parameters $(h+2) and $(h+3).
  // At 14:20 UTC there are 15 hours and 16 timestamps, and the last hour reads $16 and $17.
  for (int h = 0; h <= hours; ++h) {
    params.emplace_back(store::format_timestamp(day_start + std::chrono::hours(h)));
  }
  for (int h = 0; h < hours; ++h) {
    if (h > 0) sql += " UNION ALL ";
    // An aggregate without GROUP BY returns one row even for an empty hour: count 0 with NULL
    // sums, which number() turns into 0.
    sql += "SELECT " + std::to_string(h) +
           ", count(*), CAST(sum(CASE WHEN status = 'error' THEN 1 ELSE 0 END) AS BIGINT), "
           "CAST(sum(CASE WHEN status = 'success' THEN execution_time_ms ELSE 0 END) AS BIGINT) "
           "FROM db_query_logs WHERE db_connection_id = $1 AND created_at >= $" +
           std::to_string(h + 2) + " AND created_at < $" + std::to_string(h + 3);
  }
  const auto r = store.execute(sql, params);
  std::vector<std::int64_t> queries(static_cast<std::size_t>(hours), 0);
  std::vector<std::int64_t> errors(static_cast<std::size_t>(hours), 0);
  std::int64_t success_ms = 0;
  for (const auto& row : r.rows) {
    const std::int64_t hour = number(row[0]);
    // Ignores any row whose hour label falls outside the vectors.
    if (hour < 0 || hour >= hours) continue;
    queries[static_cast<std::size_t>(hour)] = number(row[1]);
    errors[static_cast<std::size_t>(hour)] = number(row[2]);
    success_ms += number(row[3]);
  }
  // The first ten characters of the formatted day start give the date used in the hourly labels.
  const std::string day = store::format_timestamp(day_start).substr(0, 10);
  for (int h = 0; h < hours; ++h) {
    out.totals.queries += queries[static_cast<std::size_t>(h)];
    out.totals.errors += errors[static_cast<std::size_t>(h)];
    char ts[32];
    // Produces labels of the form <day>T09:00:00Z, one per hour from midnight through the current
    // hour.
    std::snprintf(ts, sizeof ts, "%sT%02d:00:00Z", day.c_str(), h);
    out.timeseries.push_back(json::object{{"ts", ts},
                                          {"queries", queries[static_cast<std::size_t>(h)]},
                                          {"errors", errors[static_cast<std::size_t>(h)]}});
  }
  // Successes are all statements minus failures. Example: 10 statements, 2 failures and 4000 ms of
  // success time give 8 successes and avg_ms 500. With no successes, avg_ms keeps its default.
  const std::int64_t successes = out.totals.queries - out.totals.errors;
  if (successes > 0) {
    out.totals.avg_ms = static_cast<std::int64_t>(
        std::llround(static_cast<double>(success_ms) / static_cast<double>(successes)));
  }
}

// Returns statements that took at least the threshold, longest first, newer first among equal
// durations, and at most 20 of them.
void add_slow_queries(store::Store& store, const std::string& project_id, const std::string& from,
                      const std::string& until, std::chrono::milliseconds slow, OwnActivity& out) {
  // Longest first along the duration index. With statistics SQLite may prefer walking the day
  // by time and sorting it all; the unary plus keeps the time out of its index choice.
  const std::string time =
      store.dialect() == store::Dialect::sqlite ? "+created_at" : "created_at";
  const auto r = store.execute(
      "SELECT id, query, status, execution_time_ms, error_message, created_at FROM db_query_logs "
      "WHERE db_connection_id = $1 AND " +
          time + " >= $2 AND " + time +
          " < $3 AND execution_time_ms >= $4 ORDER BY execution_time_ms DESC, created_at DESC "
          "LIMIT $5",
      {project_id, from, until, static_cast<std::int64_t>(slow.count()), kListLimit});
  for (const auto& row : r.rows) {
    out.slow_queries.push_back(json::object{{"id", text(row[0])},
                                            {"sql_text", text(row[1])},
                                            {"success", text(row[2]) == "success"},
                                            {"duration_ms", number(row[3])},
                                            {"error_message", text_or_null(row[4])},
                                            {"created_at", text(row[5])}});
  }
}

// Takes up to 20 failed statements and up to 20 error log lines from the same window, sorts them
// newest first by string comparison, and keeps the first 20.
void add_recent_errors(store::Store& store, const std::string& project_id, const std::string& from,
                       const std::string& until, OwnActivity& out) {
  json::array merged;
  const auto failed = store.execute(
      "SELECT action, query, error_message, created_at FROM db_query_logs WHERE "
      "db_connection_id = $1 AND created_at >= $2 AND created_at < $3 AND status = 'error' "
      "ORDER BY created_at DESC LIMIT $4",
      {project_id, from, until, kListLimit});
  for (const auto& row : failed.rows) {
    merged.push_back(json::object{{"kind", "query_error"},
                                  {"source", text(row[0])},
                                  {"message", text(row[2])},
                                  {"sql_text", text(row[1])},
                                  {"created_at", text(row[3])}});
  }
  // Lines from `sql` repeat a failed statement that is already in the list above.
  const auto logged = store.execute(
      "SELECT source, message, created_at FROM project_logs WHERE project_id = $1 AND "
      "level = 'error' AND created_at >= $2 AND created_at < $3 AND source <> 'sql' "
      "ORDER BY created_at DESC LIMIT $4",
      {project_id, from, until, kListLimit});
  for (const auto& row : logged.rows) {
    merged.push_back(json::object{{"kind", "log_error"},
                                  {"source", text(row[0])},
                                  {"message", text(row[1])},
                                  {"sql_text", nullptr},
                                  {"created_at", text(row[2])}});
  }
  std::vector<json::value> items(merged.begin(), merged.end());
  std::stable_sort(items.begin(), items.end(), [](const json::value& a, const json::value& b) {
    return a.at("created_at").as_string() > b.at("created_at").as_string();
  });
  for (auto& item : items) {
    if (static_cast<std::int64_t>(out.recent_errors.size()) >= kListLimit) break;
    out.recent_errors.push_back(std::move(item));
  }
}

// Not limited to today: this feed returns the project's 60 newest log lines whatever their date.
void add_activity(store::Store& store, const std::string& project_id, OwnActivity& out) {
  const auto r = store.execute(
      "SELECT id, level, source, message, created_at FROM project_logs WHERE project_id = $1 "
      "ORDER BY created_at DESC LIMIT $2",
      {project_id, kActivityLimit});
  for (const auto& row : r.rows) {
    out.activity.push_back(json::object{{"id", text(row[0])},
                                        {"level", text(row[1])},
                                        {"source", text(row[2])},
                                        {"message", text(row[3])},
                                        {"created_at", text(row[4])}});
  }
}

}  // namespace

// Any value other than critical or warning is named "healthy".
std::string_view health_name(Health health) {
  switch (health) {
    case Health::critical:
      return "critical";
    case Health::warning:
      return "warning";
    case Health::healthy:
      break;
  }
  return "healthy";
}

// The error rate counts toward critical only from 4 statements. Example: 1 failure in 4 is 0.25,
// which is critical, while 3 failures in 3 is only a warning. An average of 2000 ms or more is
// critical. Lock waits longer than lock_wait_warning (30 000 ms by default) can raise the status
// only to warning.
Health health_of(const QueryTotals& totals, std::int64_t longest_lock_wait_ms,
                 const MonitoringOptions& options) {
  const double error_rate = totals.queries > 0 ? static_cast<double>(totals.errors) /
                                                     static_cast<double>(totals.queries)
                                               : 0.0;
  if ((error_rate >= 0.25 && totals.queries >= 4) || totals.avg_ms >= 2000) {
    return Health::critical;
  }
  if (error_rate >= 0.05 || totals.avg_ms >= 500 ||
      longest_lock_wait_ms > options.lock_wait_warning.count()) {
    return Health::warning;
  }
  return Health::healthy;
}

OwnActivity own_activity(store::Store& store, const std::string& project_id, Clock::time_point now,
                         std::chrono::milliseconds slow_query) {
  // system_clock counts from the Unix epoch, so flooring to days gives midnight UTC. hours is the
  // current hour's index plus one, so at 14:20 it is 15.
  const auto day_start = std::chrono::floor<std::chrono::days>(now);
  const auto hour_start = std::chrono::floor<std::chrono::hours>(now);
  const int hours = static_cast<int>(
      std::chrono::duration_cast<std::chrono::hours>(hour_start - day_start).count() + 1);
  // Until the end of the current hour: a later row (a clock running ahead) is not "today" yet.
  const std::string from = store::format_timestamp(day_start);
  const std::string until = store::format_timestamp(hour_start + std::chrono::hours(1));

  OwnActivity out;
  add_totals_and_series(store, project_id, day_start, hours, out);
  add_slow_queries(store, project_id, from, until, slow_query, out);
  add_recent_errors(store, project_id, from, until, out);
  // Runs last and reads no time bounds, unlike the three helpers before it.
  add_activity(store, project_id, out);
  return out;
}

}  // namespace varnel::functions::proxy
