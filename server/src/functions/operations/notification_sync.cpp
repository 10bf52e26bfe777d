// `project-proxy` · `sync-insert-notifications`: turns what changed in a project's tables since
// the last check into notifications for the project's owner. Every open window asks for every
// project each minute, and cron jobs ask too, so a run is handed to the scheduler: one run per
// project at a time (callers meanwhile join it), none within 30 s of the last (10 min for
// Firebase, whose reads are billed), and callers wait at most 20 s.
#include <spdlog/spdlog.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "core/logging.hpp"
#include "core/time_text.hpp"
#include "core/url_encoding.hpp"
#include "functions/builtin.hpp"
#include "functions/operations/change_detection.hpp"
#include "functions/operations/notification_sync.hpp"
#include "functions/operations/table_readings.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "jobs/scheduler.hpp"
#include "providers/kind.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;
using namespace std::chrono_literals;

// Per-project gap between runs, longer for Firebase; the time a caller waits before answering "in
// progress"; and the cap on notifications made by one run.
constexpr auto kMinGap = 30s;
constexpr auto kFirebaseGap = 10min;
constexpr auto kWait = 20s;
constexpr std::size_t kMaxNotifications = 20;

// The answer of every path: notifications created, tables read, and whether no check was done for
// this call.
json::object outcome(std::int64_t created, std::int64_t tables_checked, bool skipped) {
  return {{"created", created}, {"tables_checked", tables_checked}, {"skipped", skipped}};
}

// Integers pass through and doubles are truncated toward zero. Null, text and any other value
// become -1 in the watermark.
std::int64_t int_cell(const store::Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return -1;
}

std::string text_cell(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// One table's counters from the previous check, together with that check's time as text, which is
// quoted in the notification message.
struct Baseline {
  notify::Watermark mark;
  std::string checked_at;
};

// Keyed by table name, so if two rows share a name the later one wins. It is read through the
// transaction's session, so it sees the same rows that save_baseline later replaces.
std::map<std::string, Baseline> baselines(store::Session& session, const std::string& project_id) {
  std::map<std::string, Baseline> out;
  const auto r = session.execute(
      "SELECT table_name, inserted, updated, deleted, row_count, checked_at "
      "FROM notification_watermarks WHERE project_id = $1",
      {project_id});
  for (const auto& row : r.rows) {
    out[text_cell(row[0])] = {
        {int_cell(row[1]), int_cell(row[2]), int_cell(row[3]), int_cell(row[4])},
        text_cell(row[5])};
  }
  return out;
}

// The fallback covers a value outside the three named kinds.
std::string_view verb_of(notify::ChangeKind kind) {
  switch (kind) {
    case notify::ChangeKind::inserted:
      return "inserted";
    case notify::ChangeKind::updated:
      return "updated";
    case notify::ChangeKind::deleted:
      return "deleted";
  }
  return "changed";
}

// Example: a change with delta 3 of kind inserted gives "3 row(s) inserted since the check at
// <previous check>.", and its link points to /project/<id>/table/<percent-encoded table name>.
void insert_notification(store::Session& session, const Project& project,
                         const notify::Change& change, const std::string& previous_check) {
  const std::string message = std::to_string(change.delta) + " row(s) " +
                              std::string(verb_of(change.kind)) + " since the check at " +
                              previous_check + ".";
  const json::object metadata{{"delta", change.delta},
                              {"previous", change.previous},
                              {"current", change.current},
                              {"provider", project.db_provider}};
  session.execute(
      "INSERT INTO notifications (user_id, project_id, title, message, notification_type, "
      "action_label, action_url, metadata, table_name) "
      "VALUES ($1, $2, $3, $4, $5, 'View table', $6, $7, $8)",
      {project.user_id, project.id, notify::title_of(change), message,
       std::string(notify::notification_type(change.kind)),
       "/project/" + project.id + "/table/" + core::percent_encode(change.table),
       core::json_text(metadata), change.table});
}

// Upserts one row per project and table. Every table read is saved, changed or not, so the next
// run measures against this reading.
void save_baseline(store::Session& session, const std::string& project_id,
                   const notify::TableReading& reading, const std::string& now) {
  const notify::Watermark m = notify::watermark_of(reading);
  session.execute(
      "INSERT INTO notification_watermarks (project_id, table_name, inserted, updated, deleted, "
      "row_count, checked_at) VALUES ($1, $2, $3, $4, $5, $6, $7) "
      "ON CONFLICT (project_id, table_name) DO UPDATE SET inserted = excluded.inserted, "
      "updated = excluded.updated, deleted = excluded.deleted, row_count = excluded.row_count, "
      "checked_at = excluded.checked_at",
      {project_id, reading.table, m.inserted, m.updated, m.deleted, m.row_count, now});
}

// Notifications and baselines are written together or not at all, so a change is reported
// exactly once.
json::object record(store::Store& store, const Project& project,
                    const std::vector<notify::TableReading>& readings,
                    std::chrono::system_clock::time_point now) {
  // Formatted once, so every baseline written by this run carries the same checked_at.
  const std::string now_text = core::iso_utc_ms(now);
  return store::in_transaction(store, [&](store::Session& session) {
    const auto before = baselines(session, project.id);
    std::vector<notify::Change> changes;
    for (const auto& reading : readings) {
      const auto it = before.find(reading.table);
      // A table with no earlier baseline passes nullopt, and notify::changes_of decides what that
      // reading reports.
      auto found = notify::changes_of(
          reading, it == before.end() ? std::nullopt : std::optional(it->second.mark));
      changes.insert(changes.end(), found.begin(), found.end());
    }
    // Caps the run at 20 notifications; the kept ones come from notify::largest.
    changes = notify::largest(std::move(changes), kMaxNotifications);
    for (const auto& change : changes) {
      insert_notification(session, project, change, before.at(change.table).checked_at);
    }
    // Baselines are saved after the notifications, in the same transaction, so a failure anywhere
    // rolls back both.
    for (const auto& reading : readings) save_baseline(session, project.id, reading, now_text);
    return outcome(static_cast<std::int64_t>(changes.size()),
                   static_cast<std::int64_t>(readings.size()), false);
  });
}

// A failure to write this error line is only logged as a warning, so the caller still rethrows the
// original error.
void log_failure(store::Store& store, const Project& project, const std::string& text) {
  try {
    store.execute(
        "INSERT INTO project_logs (project_id, user_id, level, source, message, metadata) "
        "VALUES ($1, $2, 'error', 'notifications', $3, $4)",
        {project.id, project.user_id, "Notification check failed: " + text,
         core::json_text(json::object{{"action", "sync-insert-notifications"}})});
  } catch (const std::exception& e) {
    spdlog::warn("notifications: could not log the failure of project {}: {}", project.id,
                 core::redact(e.what()));
  }
}

// One check of the project's database; runs on the scheduler's pool, so it holds copies of
// what the request owned.
json::object check_project(Context& context, const Project& project,
                           std::chrono::system_clock::time_point now) {
  // An unknown database kind, and provider errors while reading tables, become ApiError so they
  // reach log_failure. Exceptions of other types pass through without a project log line.
  const auto kind = providers::parse_kind(project.db_provider);
  try {
    if (!kind) throw ApiError(400, "Notifications are not available for this project's database");
    auto provider = open_provider(context, project);
    std::vector<notify::TableReading> readings;
    try {
      readings = notify::read_tables(*provider, *kind);
    } catch (const providers::ProviderError& e) {
      throw api_error(e);
    }
    return record(context.store, project, readings, now);
  } catch (const ApiError& e) {
    // The text is what the user may see: the provider layer keeps secrets out of it.
    log_failure(context.store, project, core::redact(e.what()));
    throw;
  }
}

// Needs the scheduler (503 without it). The run is keyed by project, so concurrent calls for one
// project share a single run, and the key's gap is 10 minutes for Firebase and 30 s otherwise.
json::value sync_insert_notifications(ProjectCall& call) {
  Context& context = call.context();
  jobs::Scheduler* scheduler = context.runtime.scheduler;
  if (scheduler == nullptr) throw ApiError(503, "Background work is not running on this server");
  // Copied by value because the lambda may still run on the pool after this request has returned.
  const Project project = call.project();
  const bool firebase = providers::parse_kind(project.db_provider) == providers::Kind::firebase;

  struct Held {
    store::Store& store;
    const core::Settings& settings;
    Runtime& runtime;
    const vault::Vault* vault;
    http::Caller caller;
  };
  // Keeps references to the store, settings and runtime, the vault pointer, and a copy of the
  // caller; the run rebuilds its own Context from them on the pool thread.
  Held held{context.store, context.settings, context.runtime, context.vault, context.caller};
  auto run = scheduler->run_keyed(
      "notifications:" + project.id,
      firebase ? std::chrono::milliseconds(kFirebaseGap) : std::chrono::milliseconds(kMinGap),
      [held, project, scheduler] {
        Context own{held.store, held.settings, held.runtime, held.caller, held.vault};
        // Uses the scheduler's clock at the moment the run starts, not the time the request
        // arrived.
        return check_project(own, project, scheduler->now());
      });
  // After 20 s the caller gets a skipped, in-progress answer while the run continues.
  if (run.wait_for(kWait) != std::future_status::ready) {
    // Still going; it finishes in the background and the next call sees its notifications.
    json::object answer = outcome(0, 0, true);
    answer["in_progress"] = true;
    return answer;
  }
  const jobs::RunOutcome result = run.get();  // rethrows the run's failure
  // An empty outcome is answered as a skipped check with nothing created.
  return result ? *result : outcome(0, 0, true);
}

}  // namespace

void add_notification_actions(ProjectActionTable& table) {
  table.emplace("sync-insert-notifications", sync_insert_notifications);
}

}  // namespace varnel::functions::proxy
