/*
 * Takes one live monitoring sample of a project database through its provider: engine-specific
 * catalog reads fill the metrics, active-user count, lock waits and slow statements of a
 * LiveSample, all stamped with the same timestamp. sample_database picks the routine by the
 * provider's engine; for Supabase projects on PostgreSQL it then falls back to the auth admin API
 * when SQL counted no users. Each read is caught on its own, so a refused or failing read leaves
 * only its part empty, is logged at debug level, and the sample is still returned.
 */
#include "functions/operations/live_samples.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "functions/projects/statement_masking.hpp"
#include "providers/errors.hpp"
#include "providers/identifiers.hpp"
#include "providers/supabase_provider.hpp"
#include "store/values.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using providers::Engine;
using providers::Kind;

// At most 20 slow statements per sample, for both PostgreSQL and MySQL.
constexpr int kStatementLimit = 20;

// The rows of one catalog read, or none when the database refused it (no extension, no
// privilege, an older server) or could not be reached.
std::optional<json::array> rows_of(providers::Provider& provider, std::string_view sql) {
  try {
    json::object answer = provider.run_sql(sql);
    // A reply whose "success" is explicitly false counts as refused; a reply without a rows array
    // counts as a successful read with no rows.
    if (const auto* ok = answer.if_contains("success"); ok && *ok == false) {
      spdlog::debug("monitoring sample skipped: {}", json::serialize(answer["error"]));
      return std::nullopt;
    }
    if (auto* rows = answer.if_contains("rows"); rows && rows->is_array()) {
      return std::move(rows->as_array());
    }
    return json::array{};
  } catch (const std::exception& e) {
    spdlog::debug("monitoring sample skipped: {}", e.what());
    return std::nullopt;
  }
}

// A missing value gives 0, a double is rounded to nearest (2.5 gives 3), and a string goes through
// atoll, so "12abc" gives 12 and non-numeric text gives 0. Booleans, objects and arrays give 0.
std::int64_t integer(const json::value* v) {
  if (v == nullptr) return 0;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(std::llround(v->get_double()));
  if (v->is_string()) return std::atoll(v->get_string().c_str());
  return 0;
}

// Null or missing gives an empty string and a string is returned as is; anything else is
// serialized, so a numeric pid 123 becomes "123".
std::string text(const json::value* v) {
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string()) return std::string(v->get_string());
  return json::serialize(*v);
}

void add_metric(LiveSample& sample, std::string name, const json::value* value,
                const std::string& ts) {
  sample.metrics.push_back(json::object{{"name", std::move(name)}, {"value", integer(value)},
                                        {"ts", ts}});
}

// The id is prefixed "stmt:". Every entry is marked successful with no error, and its duration is
// the rounded mean time per call.
json::object slow_statement(const std::string& id, const json::object& row,
                            const std::string& ts) {
  return {{"id", "stmt:" + id},
          {"duration_ms", integer(row.if_contains("mean_ms"))},
          {"calls", integer(row.if_contains("calls"))},
          {"success", true},
          {"created_at", ts},
          {"sql_text", text(row.if_contains("query"))},
          {"error_message", nullptr}};
}

// ---- PostgreSQL --------------------------------------------------------------------------------

void sample_postgres(providers::Provider& provider, Kind kind, const MonitoringOptions& options,
                     const std::string& ts, LiveSample& sample) {
  // Only the first row is used, one per current database; each of its columns becomes a metric
  // named after the column.
  if (auto rows = rows_of(provider,
                          "SELECT numbackends, xact_commit, xact_rollback, blks_hit, blks_read, "
                          "tup_returned, tup_fetched, tup_inserted, tup_updated, tup_deleted, "
                          "deadlocks FROM pg_stat_database WHERE datname = current_database()");
      rows && !rows->empty()) {
    for (const auto& [name, value] : rows->front().as_object()) {
      add_metric(sample, std::string(name), &value, ts);
    }
  }

  // Our own connections (the explorer's, this sample's) are not the project's users.
  const std::string_view users_sql =
      kind == Kind::supabase
          ? "SELECT count(*) AS n FROM auth.users WHERE last_sign_in_at > now() - interval "
            "'24 hours'"
          : "SELECT count(DISTINCT usename) AS n FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid() AND "
            "coalesce(application_name, '') <> 'varnel'";
  // Supabase counts accounts signed in within the last 24 hours; other PostgreSQL counts distinct
  // roles with sessions on this database, leaving out this session and any tagged with the
  // application's own name.
  if (auto rows = rows_of(provider, users_sql); rows && !rows->empty()) {
    sample.active_users = integer(rows->front().as_object().if_contains("n"));
  }

  // Only waits whose statement started more than lock_wait_error ago are listed; a setting of 5000
  // becomes interval '5000 milliseconds'.
  const auto error_ms = std::to_string(options.lock_wait_error.count());
  if (auto rows = rows_of(
          provider,
          "SELECT l.pid AS waiting_pid, (pg_blocking_pids(l.pid))[1] AS blocking_pid, "
          "coalesce(l.relation::regclass::text, l.locktype) AS relation, "
          "floor(extract(epoch FROM clock_timestamp() - a.query_start) * 1000)::bigint AS "
          "waited_ms, left(a.query, 2000) AS query FROM pg_locks l JOIN pg_stat_activity a ON "
          "a.pid = l.pid WHERE NOT l.granted AND a.datname = current_database() AND "
          "a.query_start < clock_timestamp() - interval '" +
              error_ms + " milliseconds' ORDER BY waited_ms DESC LIMIT 20")) {
    for (const auto& value : *rows) {
      const auto& row = value.as_object();
      const std::int64_t waited = integer(row.if_contains("waited_ms"));
      // The longest wait is the maximum over the listed rows; the message shows whole seconds, so
      // 7999 ms reads "7 s".
      sample.longest_lock_wait_ms = std::max(sample.longest_lock_wait_ms, waited);
      const std::string relation = text(row.if_contains("relation"));
      sample.lock_waits.push_back(json::object{
          {"kind", "lock_wait"},
          {"source", "pg_locks"},
          {"message", "Session " + text(row.if_contains("waiting_pid")) + " has waited " +
                          std::to_string(waited / 1000) + " s for a lock on " + relation +
                          " held by session " + text(row.if_contains("blocking_pid"))},
          {"waiting_pid", integer(row.if_contains("waiting_pid"))},
          {"blocking_pid", integer(row.if_contains("blocking_pid"))},
          {"relation", relation},
          {"wait_ms", waited},
          // Another session's statement, as typed: a password in it is not ours to show.
          {"sql_text",
           mask_password_literals(text(row.if_contains("query")), SqlFlavour::postgres).text},
          {"created_at", ts}});
    }
  }

  // The extension may live in any schema (hosted platforms use their own).
  auto installed = rows_of(provider,
                           "SELECT n.nspname AS schema FROM pg_extension e JOIN pg_namespace n ON "
                           "n.oid = e.extnamespace WHERE e.extname = 'pg_stat_statements'");
  // Without pg_stat_statements no slow statements are sampled; this return is why this read comes
  // last.
  if (!installed || installed->empty()) return;
  // The schema name is quoted as an identifier before it is put into the query text.
  const std::string view =
      providers::quote_pg_identifier(text(installed->front().as_object().if_contains("schema"))) +
      ".pg_stat_statements";
  // Statements whose mean execution time in milliseconds reaches the slow_query setting, slowest
  // first.
  if (auto rows = rows_of(
          provider,
          "SELECT queryid::text AS queryid, left(query, 2000) AS query, calls, "
          "round(mean_exec_time)::bigint AS mean_ms FROM " + view + " WHERE dbid = (SELECT "
          "oid FROM pg_database WHERE datname = current_database()) AND mean_exec_time >= " +
              std::to_string(options.slow_query.count()) + " ORDER BY mean_exec_time DESC LIMIT " +
              std::to_string(kStatementLimit))) {
    for (const auto& value : *rows) {
      const auto& row = value.as_object();
      sample.slow_queries.push_back(slow_statement(text(row.if_contains("queryid")), row, ts));
    }
  }
}

// A Supabase project reached only through its platform APIs: sign-ins from the auth admin API.
void sample_supabase_users(providers::Provider& provider, std::chrono::system_clock::time_point now,
                           LiveSample& sample) {
  // Runs only when the provider really is a SupabaseProvider and the SQL count came to zero; a
  // positive count from SQL is kept.
  auto* platform = dynamic_cast<providers::SupabaseProvider*>(&provider);
  if (platform == nullptr || sample.active_users > 0) return;
  try {
    const std::string since = store::format_timestamp(now - std::chrono::hours(24));
    std::int64_t n = 0;
    for (const auto& user : platform->list_users()) {
      const auto* at = user.as_object().if_contains("last_sign_in_at");
      if (at && at->is_string()) {
        // The canonical timestamp string is compared as text with one formatted by the same store
        // module; sign-in times that are missing or cannot be normalized are not counted.
        if (auto canonical = store::normalize_timestamp(at->get_string()); canonical &&
                                                                         *canonical > since) {
          ++n;
        }
      }
    }
    // Written only after the whole user list was read; an exception leaves the earlier count.
    sample.active_users = n;
  } catch (const std::exception& e) {
    spdlog::debug("monitoring sample skipped: {}", e.what());
  }
}

// ---- MySQL / MariaDB -------------------------------------------------------------------------

void sample_mysql(providers::Provider& provider, const MonitoringOptions& options,
                  const std::string& ts, LiveSample& sample) {
  // Each status row becomes a metric named by Variable_name; integer() parses the value, which it
  // also accepts as text.
  if (auto rows = rows_of(provider,
                          "SHOW GLOBAL STATUS WHERE Variable_name IN ('Threads_connected', "
                          "'Threads_running', 'Questions', 'Slow_queries', 'Com_select', "
                          "'Com_insert', 'Com_update', 'Com_delete', 'Connections', "
                          "'Aborted_connects', 'Uptime')")) {
    for (const auto& value : *rows) {
      const auto& row = value.as_object();
      add_metric(sample, text(row.if_contains("Variable_name")), row.if_contains("Value"), ts);
    }
  }
  // Distinct users connected to the current database, leaving out this connection.
  if (auto rows = rows_of(provider,
                          "SELECT COUNT(DISTINCT USER) AS n FROM information_schema.PROCESSLIST "
                          "WHERE DB = DATABASE() AND ID <> CONNECTION_ID()");
      rows && !rows->empty()) {
    sample.active_users = integer(rows->front().as_object().if_contains("n"));
  }
  // AVG_TIMER_WAIT counts picoseconds.
  if (auto rows = rows_of(
          provider,
          "SELECT DIGEST AS digest, LEFT(DIGEST_TEXT, 2000) AS query, COUNT_STAR AS calls, "
          "ROUND(AVG_TIMER_WAIT / 1000000000) AS mean_ms FROM "
          "performance_schema.events_statements_summary_by_digest WHERE SCHEMA_NAME = DATABASE() "
          "AND AVG_TIMER_WAIT >= " +
              std::to_string(options.slow_query.count()) +
              " * 1000000000 ORDER BY AVG_TIMER_WAIT DESC LIMIT " +
              std::to_string(kStatementLimit))) {
    // AVG_TIMER_WAIT is in picoseconds, so dividing by 10^9 gives ms and a 250 ms threshold
    // compares with 250 × 10^9. Each digest becomes a slow statement with id "stmt:" plus the
    // digest.
    for (const auto& value : *rows) {
      const auto& row = value.as_object();
      sample.slow_queries.push_back(slow_statement(text(row.if_contains("digest")), row, ts));
    }
  }
}

// ---- MongoDB -----------------------------------------------------------------------------------

void sample_mongodb(providers::Provider& provider, const std::string& ts, LiveSample& sample) {
  try {
    // serverStatus is sent as a JSON command through run_sql; the sample is used only when
    // "success" is exactly true and "result" is an object.
    json::object answer = provider.run_sql(R"({"serverStatus": 1})");
    const auto* result = answer.if_contains("result");
    if (answer.if_contains("success") == nullptr || answer.at("success") != true ||
        result == nullptr || !result->is_object()) {
      return;
    }
    const auto& status = result->as_object();
    if (const auto* ops = status.if_contains("opcounters"); ops && ops->is_object()) {
      for (const auto& [name, value] : ops->as_object()) {
        // Each operation counter becomes a metric named "opcounters.<name>".
        add_metric(sample, "opcounters." + std::string(name), &value, ts);
      }
    }
    if (const auto* c = status.if_contains("connections"); c && c->is_object()) {
      // Takes the server's current connection count as active users.
      sample.active_users = integer(c->as_object().if_contains("current"));
    }
  } catch (const std::exception& e) {
    spdlog::debug("monitoring sample skipped: {}", e.what());
  }
}

}  // namespace

LiveSample sample_database(providers::Provider& provider, Kind kind,
                           const MonitoringOptions& options,
                           std::chrono::system_clock::time_point now) {
  LiveSample sample;
  const std::string ts = store::format_timestamp(now);
  // One timestamp is formatted once and shared by every metric and entry of this sample.
  switch (provider.engine()) {
    case Engine::postgres:
      sample_postgres(provider, kind, options, ts, sample);
      // Runs after the SQL sample, so the platform API is consulted only when SQL found no users.
      if (kind == Kind::supabase) sample_supabase_users(provider, now, sample);
      break;
    case Engine::mysql:
      sample_mysql(provider, options, ts, sample);
      break;
    case Engine::mongodb:
      sample_mongodb(provider, ts, sample);
      break;
    // Firebase gets no readings; the sample comes back empty.
    case Engine::firebase:
      break;
  }
  return sample;
}

}  // namespace varnel::functions::proxy
