// The Data Sync actions of `project-proxy`: the project's table-to-table sync jobs and
// registering one. A `manual` job runs once, at once: the rows of the source table are upserted
// into the target table (table_copy.hpp), and the job keeps the outcome (status, rows copied,
// time, error). Jobs live in the server's own store, never in the user's database.
#include <spdlog/spdlog.h>

#include <array>
#include <optional>

#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "functions/explorer/sync_jobs.hpp"
#include "functions/explorer/table_copy.hpp"
#include "functions/projects/project_access.hpp"
#include "store/values.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

// Upper bound for a source or target table name. table_name answers 400 for a longer name, or for
// one holding a NUL byte, before any catalogue lookup.
constexpr std::size_t kMaxTableName = 200;

// kJobColumns and kJobFields must list the same columns in the same order, because job_of gives
// the i-th selected value the i-th field name; reordering one without the other mislabels every
// field of a job.
constexpr const char* kJobColumns =
    "id, source_project_id, target_project_id, source_table, target_table, mode, status, "
    "rows_copied, error, last_run_at, created_at, updated_at";
constexpr std::array kJobFields{"id",           "source_project_id", "target_project_id",
                                "source_table", "target_table",      "mode",
                                "status",       "rows_copied",       "error",
                                "last_run_at",  "created_at",        "updated_at"};

// An empty store value becomes JSON null, and bools, integers and doubles keep their type.
// Anything else is read as a string, and std::get throws if the variant holds some other
// alternative.
json::value json_of(const store::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return nullptr;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return json::value(std::get<std::string>(v));
}

// Fields are paired by position, so a row shorter than kJobFields leaves the later fields out. A
// rows_copied that arrives as text, for example "1500", is parsed into the integer 1500.
json::object job_of(const store::Row& row) {
  json::object job;
  for (std::size_t i = 0; i < kJobFields.size() && i < row.size(); ++i)
    job[kJobFields[i]] = json_of(row[i]);
  if (const auto* n = job.if_contains("rows_copied"); n && n->is_string())
    job["rows_copied"] = std::stoll(std::string(n->as_string()));
  return job;
}

// Lists every job with this project on either side, newest first. id DESC breaks ties between jobs
// created at the same timestamp, so the order does not change between calls.
json::value list_jobs(ProjectCall& call) {
  const auto r = call.context().store.execute(
      std::string("SELECT ") + kJobColumns +
          " FROM data_sync_jobs WHERE source_project_id = $1 OR target_project_id = $1 "
          "ORDER BY created_at DESC, id DESC",
      {call.project().id});
  json::array jobs;
  for (const auto& row : r.rows) jobs.push_back(job_of(row));
  return json::object{{"jobs", std::move(jobs)}};
}

struct JobRequest {
  std::string source_project_id;
  std::string target_project_id;
  std::string source_table;
  std::string target_table;
  std::string mode;
};

// An empty result from core::text_field is answered with a 400 that names the key.
std::string required_text(const json::object& payload, std::string_view key) {
  std::string v = core::text_field(payload, key);
  if (v.empty()) throw ApiError(400, std::string(key) + " is required");
  return v;
}

std::string table_name(const json::object& payload, std::string_view key) {
  std::string v = required_text(payload, key);
  if (v.size() > kMaxTableName || v.find('\0') != std::string::npos)
    throw ApiError(400, std::string(key) + " is not a table name");
  return v;
}

// All checks run before anything is copied. Both project ids and both table names are required,
// mode defaults to "manual" and any other mode is refused, and the calling project must be the
// source or the target.
JobRequest read_request(ProjectCall& call) {
  const json::object& p = payload(call.body());
  JobRequest r{required_text(p, "source_project_id"), required_text(p, "target_project_id"),
               table_name(p, "source_table"), table_name(p, "target_table"),
               core::text_field(p, "mode")};
  if (r.mode.empty()) r.mode = "manual";
  if (r.mode != "manual") throw ApiError(400, "Unknown sync mode: " + r.mode);
  if (r.source_project_id != call.project().id && r.target_project_id != call.project().id)
    throw ApiError(400, "A sync job must have this project as its source or target");
  return r;
}

// Becomes the job row's outcome. status is "success", "error" or "skipped". An empty error is
// stored as NULL.
struct Outcome {
  std::string status;
  std::int64_t rows_copied = 0;
  std::string error;
};

// Every provider other than these two is treated as SQL.
bool is_sql(const Project& p) { return p.db_provider != "mongodb" && p.db_provider != "firebase"; }

// The table's columns from the live catalogue; a name it does not know is the request's fault.
std::vector<providers::ColumnInfo> catalogue_columns(ProjectCall& call, const std::string& table) {
  // Only not_found and invalid_request become a 400 naming the table. Any other provider failure
  // is rethrown unchanged, and run_manual then records it as the job's error.
  try {
    return call.provider().columns(table);
  } catch (const providers::ProviderError& e) {
    if (e.kind() == providers::ErrorKind::not_found ||
        e.kind() == providers::ErrorKind::invalid_request) {
      throw ApiError(400, "Unknown table: " + table + " in project " + call.project().name);
    }
    throw;
  }
}

// Copy failures (CopyError, ProviderError) come back as an "error" outcome, so upsert_job still
// saves the job with the message. The 400 for an unknown table is not caught: it reaches the
// caller and no job is saved.
Outcome run_manual(ProjectCall& call, const Project& source, const Project& target,
                   const JobRequest& r) {
  // Copying a table onto itself would only rewrite each row with its own values, so the job is
  // recorded as skipped without touching the database.
  if (source.id == target.id && r.source_table == r.target_table) {
    return {"skipped", 0, "Source and target are the same table of one project; nothing to copy."};
  }
  if (!is_sql(source) || !is_sql(target))
    return {"error", 0, "Data sync supports SQL projects only."};
  // The source's database, and the target's: the same one within a project.
  std::optional<ProjectCall> other;
  // A second ProjectCall is opened only when the job spans two projects, for whichever side is not
  // the calling project. Within one project, both references below point at call.
  if (source.id != target.id)
    other.emplace(call.context(), call.body(), source.id == call.project().id ? target : source);
  ProjectCall& source_db = source.id == call.project().id ? call : *other;
  ProjectCall& target_db = target.id == call.project().id ? call : *other;
  // Every statement the copy reports is logged against the target project under the
  // sync-jobs-upsert name, with its outcome and elapsed time.
  auto log = [&](const sync::CopyStatement& s) {
    QueryLog entry("sync-jobs-upsert", s.sql);
    entry.ok = s.ok;
    entry.error = s.error;
    entry.elapsed_ms = s.elapsed_ms;
    log_query(call.context(), target, entry);
  };
  try {
    const auto source_columns = catalogue_columns(source_db, r.source_table);
    const auto plan = sync::plan_copy(source_columns, catalogue_columns(target_db, r.target_table),
                                      r.target_table);
    // One project means one database, so the copy stays inside it. Across projects, rows are read
    // from one provider and written through the other.
    const auto copied =
        source.id == target.id
            ? sync::copy_within(call.provider(), r.source_table, r.target_table, plan, log)
            : sync::copy_between(source_db.provider(), target_db.provider(), r.source_table,
                                 r.target_table, source_columns, plan, log);
    return {"success", copied, ""};
  } catch (const sync::CopyError& e) {
    return {"error", 0, e.what()};
  } catch (const providers::ProviderError& e) {
    return {"error", 0, e.what()};
  }
}

json::value upsert_job(ProjectCall& call) {
  const JobRequest r = read_request(call);
  const Project source = r.source_project_id == call.project().id
                             ? call.project()
                             : owned_project_by_id(call.context(), r.source_project_id);
  const Project target = r.target_project_id == call.project().id
                             ? call.project()
                             : owned_project_by_id(call.context(), r.target_project_id);
  const Outcome outcome = run_manual(call, source, target, r);
  // One timestamp fills last_run_at, created_at and updated_at ($11 three times). On conflict, id
  // and created_at keep their first values, because the update does not set them.
  const std::string now = store::now_timestamp();
  auto& jobs = call.context().store;
  // The conflict target is the two projects plus the two tables. Registering the same job again
  // therefore reruns it and overwrites the stored outcome instead of adding a second row.
  jobs.execute(
      "INSERT INTO data_sync_jobs (id, user_id, source_project_id, target_project_id, "
      "source_table, target_table, mode, status, rows_copied, error, last_run_at, created_at, "
      "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11, $11) "
      "ON CONFLICT (source_project_id, target_project_id, source_table, target_table) DO UPDATE "
      "SET user_id = excluded.user_id, mode = excluded.mode, status = excluded.status, "
      "rows_copied = excluded.rows_copied, error = excluded.error, "
      "last_run_at = excluded.last_run_at, updated_at = excluded.updated_at",
      {core::new_uuid(), call.context().caller.user_id, source.id, target.id, r.source_table,
       r.target_table, r.mode, outcome.status, outcome.rows_copied,
       outcome.error.empty() ? store::Value(std::monostate{}) : store::Value(outcome.error), now});
  // The saved row is read back by the same four values, not by the new uuid, because after a
  // conflict the row keeps its earlier id.
  const auto saved = jobs.execute(
      std::string("SELECT ") + kJobColumns +
          " FROM data_sync_jobs WHERE source_project_id = $1 AND target_project_id = $2 AND "
          "source_table = $3 AND target_table = $4",
      {source.id, target.id, r.source_table, r.target_table});
  // A failed copy is only logged here. The request still answers with the saved job, whose status
  // and error carry the failure.
  if (outcome.status == "error") {
    spdlog::info("sync job {} → {} of project {} failed: {}", r.source_table, r.target_table,
                 target.id, outcome.error);
  }
  // The answer is null when no row is read back.
  return json::object{{"job", saved.rows.empty() ? json::value(nullptr) : job_of(saved.rows[0])}};
}

}  // namespace

// Registers both actions under the names the client sends.
void add_sync_actions(ProjectActionTable& table) {
  table.emplace("sync-jobs-list", list_jobs);
  table.emplace("sync-jobs-upsert", upsert_job);
}

}  // namespace varnel::functions::proxy
