/*
 * Implements the keep-alive pass. run_pass first closes attempts left running past
 * abandoned_after, then picks enabled Supabase projects whose ping history makes them due, and
 * pings up to pings_at_once of them at a time. Each attempt is inserted as a running row tagged
 * with this process's owner before ping makes the request; record then closes the row, mirrors the
 * result into keep_alive_settings and logs failures to the project log. due reads recent finished
 * attempts to choose between the long rhythm and the short retry wait. The pass time is upserted
 * into scheduler_state at the end.
 */
#include "functions/health/keep_alive_pinger.hpp"

#include <spdlog/spdlog.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "core/parallel_for.hpp"
#include "core/text_limits.hpp"
#include "core/url_encoding.hpp"
#include "functions/health/background_context.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/supabase_provider.hpp"
#include "store/values.hpp"

namespace varnel::functions::health {

namespace json = boost::json;
using Time = std::chrono::system_clock::time_point;

// ping sets error on each failing path; http_status stays empty for failures that got no HTTP
// answer, which retryable treats as worth a quick retry.
struct KeepAlivePinger::Outcome {
  bool ok = false;
  std::optional<std::int64_t> http_status;  // the platform's answer, when one came back
  std::string error;                        // free of keys
};

namespace {

// Written into rows closed by close_where; those rows carry no HTTP status, so due treats them as
// retryable.
constexpr const char* kInterrupted = "interrupted: the server stopped during the ping";

std::string text_of(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

std::optional<std::int64_t> int_of(const store::Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  // A double is truncated toward zero.
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return std::nullopt;
}

// A failure that found no answer is worth another try soon; a refusal or a wrong address is not.
bool retryable(const std::optional<std::int64_t>& http_status) {
  // For example, no status or 503 means retry soon; 400, 401 or 404 means wait the full rhythm.
  return !http_status || *http_status >= 500;
}

// A table the project is known to have (its cached schema), for a one-row read.
std::optional<std::string> known_table(store::Store& store, const std::string& project_id) {
  // The cache row holds a JSON array of table objects; unparseable or non-array text means no
  // known table. The first named entry not typed VIEW wins, so an entry without a type counts as a
  // table.
  const auto r =
      store.execute("SELECT tables FROM db_schema_cache WHERE db_connection_id = $1", {project_id});
  if (r.rows.empty()) return std::nullopt;
  boost::system::error_code ec;
  const json::value tables = json::parse(text_of(r.rows.front().front()), ec);
  if (ec || !tables.is_array()) return std::nullopt;
  for (const auto& t : tables.get_array()) {
    if (!t.is_object()) continue;
    const auto* name = t.get_object().if_contains("name");
    const auto* type = t.get_object().if_contains("type");
    if (name && name->is_string() && !name->get_string().empty() &&
        !(type && type->is_string() && type->get_string() == "VIEW")) {
      return std::string(name->get_string());
    }
  }
  return std::nullopt;
}

}  // namespace

KeepAlivePinger::KeepAlivePinger(const Services& services, std::string owner,
                                 KeepAliveOptions options)
    : services_(services), owner_(std::move(owner)), options_(options) {}

// Selects first, then closes row by row so each closed attempt can also update its project's
// settings. The UPDATE re-checks status = 'running', so a row another process closed first
// (affected 0) is skipped and not counted. The settings receive the attempt's own pinged_at.
int KeepAlivePinger::close_where(const std::string& condition,
                                 const std::vector<store::Value>& params) {
  // Condition texts come from this file only.
  const auto rows = services_.store.execute(
      "SELECT id, project_id, pinged_at FROM keep_alive_pings WHERE status = 'running' AND " +
          condition,
      params);
  int closed = 0;
  for (const auto& row : rows.rows) {
    const auto r = services_.store.execute(
        "UPDATE keep_alive_pings SET status = 'failed', error = $2, running_by = NULL "
        "WHERE id = $1 AND status = 'running'",
        {row[0], std::string(kInterrupted)});
    if (r.affected == 0) continue;
    ++closed;
    services_.store.execute(
        "UPDATE keep_alive_settings SET last_ping_status = 'failed', last_pinged_at = $2 "
        "WHERE project_id = $1",
        {row[1], row[2]});
  }
  return closed;
}

int KeepAlivePinger::close_interrupted(const std::string& node, Time) {
  const std::string prefix = node + "/";
  // Matches running_by values that start with "node/" but are not this process's owner, e.g. node
  // a with owner a/7 closes a/3 but neither a/7 nor ab/1.
  const int closed = close_where(
      "running_by <> $2 AND substr(running_by, 1, length(CAST($1 AS TEXT))) = CAST($1 AS TEXT)",
      {prefix, owner_});
  if (closed > 0) spdlog::warn("keep-alive: closed {} ping(s) cut short by a stop", closed);
  return closed;
}

// With the defaults, consecutive retryable failures 1, 2 and 3 give a remainder against 4, so the
// wait is retry_after (1 h). The fourth gives 0, so the wait is the 48 h rhythm, and a fifth
// starts hourly retries again. An unparseable pinged_at normalizes to empty text, which sorts
// before any time, so the project is due.
bool KeepAlivePinger::due(const std::string& project_id, Time now) {
  // The newest finished attempts, enough to see the whole current run of failures.
  const auto r = services_.store.execute(
      "SELECT status, http_status, pinged_at FROM keep_alive_pings "
      "WHERE project_id = $1 AND status <> 'running' ORDER BY pinged_at DESC LIMIT 200",
      {project_id});
  // Never pinged, so due at once.
  if (r.rows.empty()) return true;
  const auto& last = r.rows.front();
  const std::string last_at = store::normalize_timestamp(text_of(last[2])).value_or("");
  std::chrono::hours wait = options_.rhythm;
  if (text_of(last[0]) != "success" && retryable(int_of(last[1]))) {
    int failures = 0;
    for (const auto& row : r.rows) {
      if (text_of(row[0]) == "success" || !retryable(int_of(row[1]))) break;
      ++failures;
    }
    // Each round of the 48 h rhythm gets its own retries.
    if (failures % (options_.retries + 1) != 0) wait = options_.retry_after;
  }
  return last_at <= store::format_timestamp(now - wait);
}

KeepAlivePinger::Outcome KeepAlivePinger::ping(const proxy::Project& project) {
  OwnerContext owner(services_, project);
  Outcome out;
  try {
    const json::object credentials = proxy::project_credentials(owner.get(), project);
    auto& hub = services_.runtime.providers;
    providers::TimeBudget budget;
    budget.connect = options_.connect_timeout;
    budget.statement = options_.request_timeout;

    // A connection string takes precedence over a management key; either way the ping is one
    // txid_current() call.
    if (!core::text_field(credentials, "connection_string").empty() ||
        !core::text_field(credentials, "management_api_key").empty()) {
      // A committed transaction is activity the platform counts; no table is touched.
      std::unique_ptr<providers::Provider> provider;
      if (!core::text_field(credentials, "connection_string").empty()) {
        provider =
            hub.open(providers::settings_from_credentials("supabase", credentials), project.id);
      } else {
        // Without a connection string the provider is built directly with this ping's time budget;
        // the hub path is not handed the budget here.
        provider = std::make_unique<providers::SupabaseProvider>(
            providers::supabase_config_from_fields(credentials, false), hub.settings().supabase,
            hub.settings().network, budget);
      }
      const json::object answer = provider->run_sql("SELECT txid_current() AS txid");
      const auto* ok = answer.if_contains("success");
      // The same success rule as elsewhere: a missing success member counts as success.
      out.ok = ok == nullptr || (ok->is_bool() && ok->get_bool());
      if (!out.ok) {
        const auto* error = answer.if_contains("error");
        out.error = error && error->is_string() ? std::string(error->get_string())
                                                : "the database refused the ping";
      }
      return out;
    }

    const std::string anon_key = core::text_field(credentials, "anon_key");
    if (anon_key.empty()) {
      out.error = "no anon key is stored for this project";
      // A missing anon key is recorded with status 400, so due waits the full rhythm instead of
      // retrying hourly.
      out.http_status = 400;
      return out;
    }
    providers::SupabaseProvider platform(providers::supabase_config_from_fields(credentials, false),
                                         hub.settings().supabase, hub.settings().network, budget);
    providers::SupabaseProvider::ProjectRequest request;
    request.api_key = anon_key;
    // The reply is capped at 1 MiB, and the limit=1 query keeps a table read to a single row.
    request.max_answer_bytes = 1024 * 1024;
    const auto table = known_table(services_.store, project.id);
    // The table name is percent-encoded into the path, so a name containing a space is sent with
    // that space escaped.
    request.path_and_query =
        table ? "/rest/v1/" + core::percent_encode(*table) + "?select=*&limit=1" : "/rest/v1/";
    const core::HttpResponse reply = platform.project_request(request);
    out.http_status = reply.status;
    // Only 2xx counts as success; a 3xx is a failure with a status under 500, so it waits the full
    // rhythm.
    out.ok = reply.status >= 200 && reply.status < 300;
    if (!out.ok) out.error = "the project answered HTTP " + std::to_string(reply.status);
  } catch (const providers::ProviderError& e) {
    out.error = e.what();
    // Only authentication failures get a status (401), so they wait the full rhythm; other
    // provider errors stay status-less and are retried after retry_after.
    if (e.kind() == providers::ErrorKind::auth_failed) out.http_status = 401;
  } catch (const core::ApiError& e) {
    out.error = e.what();
    // The API error's own status decides the retry, e.g. 503 is retried soon while 404 waits the
    // rhythm.
    out.http_status = e.status;
  } catch (const std::exception& e) {
    // The unexpected exception's text goes only to the server log; the stored error stays generic.
    out.error = "the ping failed";
    spdlog::warn("keep-alive: ping of project {} failed: {}", project.id, e.what());
  }
  return out;
}

void KeepAlivePinger::record(const proxy::Project& project, const std::string& attempt,
                             const Outcome& outcome, Time now) {
  const std::string status = outcome.ok ? "success" : "failed";
  const std::string error = core::bounded_text(outcome.error, 500);
  // A successful ping stores a null error and clears running_by.
  services_.store.execute(
      "UPDATE keep_alive_pings SET status = $2, http_status = $3, error = $4, running_by = NULL "
      "WHERE id = $1",
      {attempt, status, outcome.http_status ? store::Value(*outcome.http_status) : store::Value(),
       outcome.ok ? store::Value() : store::Value(error)});
  // last_pinged_at is the pass time now, not the moment the request finished.
  services_.store.execute(
      "UPDATE keep_alive_settings SET last_ping_status = $2, last_pinged_at = $3 "
      "WHERE project_id = $1",
      {project.id, status, store::format_timestamp(now)});
  if (!outcome.ok) {
    OwnerContext owner(services_, project);
    json::object metadata{{"action", "keep-alive-ping"}};
    if (outcome.http_status) metadata["http_status"] = *outcome.http_status;
    proxy::write_project_log(owner.get(), project, "error", "keep-alive",
                             "Keep-alive ping failed: " + error, metadata);
  }
}

int KeepAlivePinger::run_pass(Time now) {
  const auto abandoned = store::format_timestamp(now - options_.abandoned_after);
  // Attempts running longer than abandoned_after, from any process, are closed as interrupted
  // before due is evaluated, so they count as retryable failures.
  close_where("pinged_at < $1", {abandoned});

  const auto rows = services_.store.execute(
      std::string("SELECT ") + kProjectColumns +
          " FROM keep_alive_settings s JOIN projects p ON p.id = s.project_id "
          "WHERE s.enabled = $1 AND p.db_provider = 'supabase' ORDER BY p.id",
      {true});
  std::vector<proxy::Project> pending;
  // due is evaluated one project at a time before any ping starts, so pings in this pass do not
  // affect who is due.
  for (const auto& row : rows.rows) {
    proxy::Project project = project_from_row(row);
    if (due(project.id, now)) pending.push_back(std::move(project));
  }

  // All attempts of a pass share the pass time as pinged_at.
  const std::string at = store::format_timestamp(now);
  core::parallel_for(pending.size(), options_.pings_at_once, [&](std::size_t i) {
    const proxy::Project& project = pending[i];
    const std::string attempt = core::new_uuid();
    // The running row goes in before the request, so a crash between the two leaves a row that
    // close_interrupted or the abandoned sweep can close.
    services_.store.execute(
        "INSERT INTO keep_alive_pings (id, project_id, user_id, status, running_by, pinged_at) "
        "VALUES ($1, $2, $3, 'running', $4, $5)",
        {attempt, project.id, project.user_id, owner_, at});
    const Outcome outcome = ping(project);
    record(project, attempt, outcome, now);
  });

  // Written on every pass, even when nothing was due.
  services_.store.execute(
      "INSERT INTO scheduler_state (\"key\", value, updated_at) VALUES ($1, $2, $3) "
      "ON CONFLICT (\"key\") DO UPDATE SET value = excluded.value, updated_at = "
      "excluded.updated_at",
      {std::string(kLastPassKey), json::serialize(json::object{{"at", at}}), at});
  if (!pending.empty()) spdlog::info("keep-alive: pinged {} project(s)", pending.size());
  return static_cast<int>(pending.size());
}

jobs::Job keep_alive_job(std::shared_ptr<KeepAlivePinger> pinger) {
  // The job holds shared ownership of the pinger, keeping it alive as long as the job exists.
  return jobs::Job{"keep-alive", std::chrono::hours(1),
                   [pinger = std::move(pinger)](Time now) { pinger->run_pass(now); }};
}

}  // namespace varnel::functions::health
