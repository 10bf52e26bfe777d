/*
 * Runs a DdlPlan on the target project and writes the query log. apply_plan chooses by dialect:
 * PostgreSQL gets the whole plan as one BEGIN…COMMIT script in a single round trip, while any
 * other dialect runs each statement by itself and stops at the first failure. Both paths go
 * through run, which times the call and, when the provider throws, logs the entry and rethrows it
 * as an ApiError. A statement the database refuses comes back as an answer with success false, not
 * as an exception. outcome_json turns the result into the response body.
 */
#include "functions/schema/schema_apply.hpp"

#include "functions/projects/read_log.hpp"

namespace varnel::functions::schema {
namespace {

namespace json = boost::json;
using proxy::QueryLog;

// The action name written on every query log entry of a schema apply.
constexpr std::string_view kAction = "schema-diff-apply";

// Falls back to a generic text when the answer has no "error" string.
std::string error_of(const json::object& answer) {
  const auto* e = answer.if_contains("error");
  return e && e->is_string() ? std::string(e->get_string()) : "The statement failed.";
}

// Only an explicit success:false counts as a failure; an answer without the field counts as
// success.
bool failed(const json::object& answer) {
  const auto* ok = answer.if_contains("success");
  return ok && *ok == false;
}

// Runs `text`; an unreachable database ends the request after `entry` is logged with it.
json::object run(proxy::ProjectCall& call, const std::string& text, QueryLog& entry) {
  // The stopwatch starts before the call, so elapsed_ms covers the whole round trip, script
  // included.
  proxy::Stopwatch watch;
  try {
    json::object answer = call.provider().run_sql(text);
    entry.elapsed_ms = watch.ms();
    return answer;
  } catch (const providers::ProviderError& e) {
    entry.ok = false;
    entry.elapsed_ms = watch.ms();
    entry.error = e.what();
    entry.error_kind = e.kind();
    proxy::log_query(call.context(), call.project(), entry);
    throw proxy::api_error(e);
  }
}

// One transaction, one round trip: a failure rolls everything back, and the count of finished
// statements (BEGIN first) names the one that failed.
ApplyOutcome apply_in_transaction(proxy::ProjectCall& call, const DdlPlan& plan) {
  // For two statements A and B the script is "BEGIN;\nA;\nB;\nCOMMIT;".
  std::string script = "BEGIN;\n";
  for (const auto& s : plan.statements) script += s.sql + ";\n";
  script += "COMMIT;";
  // Used only to time the round trip; it is logged by itself only when the provider throws.
  QueryLog whole(std::string(kAction), script);
  const json::object answer = run(call, script, whole);
  // Both branches add at least one entry (every statement on success, the one failure otherwise),
  // and apply_plan never sends an empty plan here, so the shared time is never divided by zero.
  // For example, 90 ms over three statements logs 30 ms each.
  std::vector<QueryLog> entries;
  ApplyOutcome outcome;
  if (!failed(answer)) {
    outcome.applied = static_cast<std::int64_t>(plan.statements.size());
    for (const auto& s : plan.statements) entries.emplace_back(std::string(kAction), s.sql);
  } else {
    outcome.failed = FailedStatement{{}, error_of(answer)};
    const auto* done = answer.if_contains("completed_statements");
    if (done != nullptr && done->is_number()) {
      // completed_statements counts BEGIN too. A count of 2 means BEGIN and statement 0 finished,
      // so index 1, the second statement, failed.
      const auto index = done->to_number<std::int64_t>() - 1;  // BEGIN came first
      // A count of 0 (BEGIN itself failed) or of statements+1 (COMMIT failed) falls outside the
      // range; sql then stays empty, and the whole script is logged instead.
      if (index >= 0 && index < static_cast<std::int64_t>(plan.statements.size())) {
        outcome.failed->sql = plan.statements[static_cast<std::size_t>(index)].sql;
      }
    }
    QueryLog entry(std::string(kAction), outcome.failed->sql.empty() ? script : outcome.failed->sql);
    entry.ok = false;
    entry.error = outcome.failed->error;
    entries.push_back(std::move(entry));
  }
  // The statements shared one round trip, so they share its time.
  for (auto& e : entries) e.elapsed_ms = whole.elapsed_ms / static_cast<std::int64_t>(entries.size());
  proxy::log_queries(call.context(), call.project(), entries);
  return outcome;
}

// MySQL commits every DDL statement: one at a time, stopping at the first failure.
ApplyOutcome apply_one_by_one(proxy::ProjectCall& call, const DdlPlan& plan) {
  ApplyOutcome outcome;
  // applied counts the statements before the first failure; MySQL has already committed those.
  for (const auto& s : plan.statements) {
    QueryLog entry(std::string(kAction), s.sql);
    const json::object answer = run(call, s.sql, entry);
    if (failed(answer)) {
      entry.ok = false;
      entry.error = error_of(answer);
      outcome.failed = FailedStatement{s.sql, entry.error};
    }
    // Each statement run is logged, the failing one included, before the loop stops.
    proxy::log_query(call.context(), call.project(), entry);
    if (outcome.failed) break;
    ++outcome.applied;
  }
  return outcome;
}

}  // namespace

// An empty plan makes no call and returns zero applied with no failure.
ApplyOutcome apply_plan(proxy::ProjectCall& target, const DdlPlan& plan) {
  if (plan.statements.empty()) return {};
  return plan.dialect == providers::SqlDialect::postgres ? apply_in_transaction(target, plan)
                                                         : apply_one_by_one(target, plan);
}

// On failure the error appears both at the top level and under "failed", together with the
// statement that failed.
json::object outcome_json(const ApplyOutcome& outcome, const DdlPlan& plan) {
  json::object out{{"applied", outcome.applied},
                   {"total", static_cast<std::int64_t>(plan.statements.size())}};
  if (outcome.failed) {
    out["success"] = false;
    out["error"] = outcome.failed->error;
    out["failed"] = json::object{{"sql", outcome.failed->sql}, {"error", outcome.failed->error}};
  } else {
    out["success"] = true;
  }
  return out;
}

}  // namespace varnel::functions::schema
