#include "jobs/run_claims.hpp"

#include <algorithm>
#include <utility>

#include "core/text_limits.hpp"

namespace varnel::jobs {
namespace {

std::int64_t int_cell(const store::Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}

}  // namespace

RunClaims::RunClaims(store::Store& store, std::string node, std::string owner)
    : store_(store), node_(std::move(node)), owner_(node_ + "/" + std::move(owner)) {}

bool RunClaims::claim(const std::string& key, std::int64_t now_ms,
                      std::chrono::milliseconds stale_after) {
  store_.execute(
      "INSERT INTO scheduled_runs (job_key, next_due_ms) VALUES ($1, 0) "
      "ON CONFLICT (job_key) DO NOTHING",
      {key});
  const auto r = store_.execute(
      "UPDATE scheduled_runs SET state = 'running', running_by = $2, started_at_ms = $3 "
      "WHERE job_key = $1 AND next_due_ms <= $3 "
      "AND (state <> 'running' OR started_at_ms < $4)",
      {key, owner_, now_ms, now_ms - static_cast<std::int64_t>(stale_after.count())});
  return r.affected == 1;
}

void RunClaims::finish(const std::string& key, std::int64_t now_ms, std::int64_t next_due_ms,
                       const std::string& error) {
  store_.execute(
      "UPDATE scheduled_runs SET state = 'idle', running_by = NULL, finished_at_ms = $3, "
      "next_due_ms = $4, last_status = $5, last_error = $6 "
      "WHERE job_key = $1 AND running_by = $2 AND state = 'running'",
      {key, owner_, now_ms, next_due_ms, std::string(error.empty() ? "success" : "error"),
       error.empty() ? store::Value() : store::Value(core::bounded_text(error, 2000))});
}

int RunClaims::close_abandoned(
    std::int64_t now_ms,
    const std::function<std::chrono::milliseconds(const std::string& key)>& interval_of) {
  // Only this node's runs: another server on a shared store may be running its own right now,
  // while this node's data folder lock proves its earlier process is gone.
  const std::string prefix = node_ + "/";
  const auto running = store_.execute(
      "SELECT job_key, running_by, COALESCE(started_at_ms, 0), next_due_ms FROM scheduled_runs "
      "WHERE state = 'running' AND running_by <> $2 "
      "AND substr(running_by, 1, length(CAST($1 AS TEXT))) = CAST($1 AS TEXT)",
      {prefix, owner_});
  int closed = 0;
  for (const auto& row : running.rows) {
    const auto key = std::get<std::string>(row[0]);
    const std::int64_t started = int_cell(row[2]);
    const std::int64_t due = int_cell(row[3]);
    const std::int64_t next = std::max(due, started + interval_of(key).count());
    closed += static_cast<int>(
        store_
            .execute("UPDATE scheduled_runs SET state = 'idle', running_by = NULL, "
                     "finished_at_ms = $3, next_due_ms = $4, last_status = 'interrupted', "
                     "last_error = 'the server stopped during the run' "
                     "WHERE job_key = $1 AND running_by = $2 AND state = 'running'",
                     {key, row[1], now_ms, next})
            .affected);
  }
  return closed;
}

std::int64_t RunClaims::next_due(const std::string& key) {
  const auto r = store_.execute("SELECT next_due_ms FROM scheduled_runs WHERE job_key = $1", {key});
  if (r.rows.empty()) return 0;
  return int_cell(r.rows.front().front());
}

}  // namespace varnel::jobs
