/*
 * Builds the fixed catalogue of client-visible tables for the REST layer, along with the helpers
 * the rest of that layer uses to query it. app_tables turns compact "name:type" column specs and
 * space-separated word lists into Table values. It attaches per-operation row rules built with
 * when, || and &&, and sends every table through one add step that links project columns and makes
 * "id" insertable. A rule is an OR of terms, each an AND of conditions: || concatenates terms and
 * && forms their cross product. Registry::app builds the catalogue on its first call and keeps it
 * for the life of the program; every lookup by name is a linear scan.
 */
#include "rest/registry.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace varnel::rest {
namespace {

// Maps the short type words used in the column specs to ColumnType. Any other word throws
// logic_error, so a misspelt spec makes Registry::app throw on its first call instead of producing
// a partial catalogue.
ColumnType parse_type(const std::string& t) {
  if (t == "uuid") return ColumnType::uuid;
  if (t == "text") return ColumnType::text;
  if (t == "int") return ColumnType::integer;
  if (t == "float") return ColumnType::floating;
  if (t == "numeric") return ColumnType::numeric;
  if (t == "bool") return ColumnType::boolean;
  if (t == "json") return ColumnType::json;
  if (t == "ts") return ColumnType::timestamp;
  if (t == "date") return ColumnType::date;
  throw std::logic_error("unknown column type " + t);
}

// "name:type name:type …"
std::vector<Column> columns(const std::string& spec) {
  std::vector<Column> out;
  std::istringstream in(spec);
  std::string word;
  // Splits on whitespace, then splits each word at its first colon. For example, "user_id:uuid
  // created_at:ts" yields {user_id, uuid} and {created_at, timestamp}. A word with no colon
  // throws, and an empty spec yields no columns.
  while (in >> word) {
    const auto colon = word.find(':');
    if (colon == std::string::npos) throw std::logic_error("column without type: " + word);
    out.push_back({word.substr(0, colon), parse_type(word.substr(colon + 1))});
  }
  return out;
}

// Splits a space-separated list, so "is_read read_at" becomes {"is_read", "read_at"}. The
// insertable and updatable lists are built this way, and an empty string gives an empty list.
std::vector<std::string> words(const std::string& spec) {
  std::vector<std::string> out;
  std::istringstream in(spec);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// Shorthands for the common conditions. owner requires user_id to equal the caller. project
// requires the column, project_id by default, to name a project the caller owns or is a member of.
// project_owned accepts only projects the caller owns.
Rule owner() { return when(Check::owner, "user_id"); }
Rule project(const std::string& column = "project_id") {
  return when(Check::project_access, column);
}
Rule project_owned(const std::string& column = "project_id") {
  return when(Check::project_owned, column);
}

// Every column holding a project id can embed its project.
void link_projects(Table& t) {
  for (const auto& c : t.columns) {
    // Both project_id and db_connection_id become relations to projects.id, so tables keyed by
    // db_connection_id can embed their project too. The projects table is skipped so it never
    // links to itself. A table with both columns would get two relations to projects, and
    // relation_to would then need a hint to pick one.
    if ((c.name == "project_id" || c.name == "db_connection_id") && t.name != "projects") {
      t.relations.push_back({c.name, "projects", "id"});
    }
  }
}

// Secrets a sandbox request may carry in its headers are never stored in the clear.
void mask_request_headers(boost::json::object& row) {
  // Acts only when request_payload is a JSON object whose "headers" member is also an object; any
  // other shape leaves the row unchanged. Values of the listed header names are replaced by "***"
  // whatever their JSON type, and other headers are kept.
  auto* payload = row.if_contains("request_payload");
  if (!payload || !payload->is_object()) return;
  auto* headers = payload->as_object().if_contains("headers");
  if (!headers || !headers->is_object()) return;
  for (auto& [key, value] : headers->as_object()) {
    std::string lower(key);
    // Header names compare case-insensitively, so "Authorization" and "X-API-Key" are masked too.
    // The cast to unsigned char keeps tolower's argument in the range it accepts.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "authorization" || lower == "apikey" || lower == "x-api-key" ||
        lower == "cookie" || lower == "set-cookie" || lower == "proxy-authorization") {
      value = "***";
    }
  }
}

std::vector<Table> app_tables() {
  std::vector<Table> tables;
  // Every table passes through this step. Project columns gain relations, and a table with an
  // insert rule gets "id" added to insertable when it is missing, so a client may choose the
  // primary key of a new row. Tables without an insert rule keep their list exactly as written.
  auto add = [&](Table t) {
    link_projects(t);
    if (t.insert &&
        std::find(t.insertable.begin(), t.insertable.end(), "id") == t.insertable.end()) {
      t.insertable.push_back("id");
    }
    tables.push_back(std::move(t));
  };

  {
    Table t;
    t.name = "profiles";
    t.columns = columns(
        "id:uuid user_id:uuid display_name:text workspace_name:text base_currency:text "
        "onboarding_completed:bool terms_accepted_at:ts warning_accepted_at:ts "
        "onboarding_completed_at:ts created_at:ts updated_at:ts");
    // The unique key on user_id lets an upsert target on_conflict=user_id. With no insert or
    // remove rule, clients can only read and edit their own profile.
    t.unique_keys = {{"user_id"}};
    t.updatable = words("display_name workspace_name base_currency");
    t.select = owner();
    t.update = owner();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "projects";
    t.columns = columns(
        "id:uuid user_id:uuid name:text db_provider:text db_type:text workspace_id:uuid "
        "theme_color:text mysql_host:text mysql_port:int mysql_user:text mysql_password:text "
        "mysql_database:text supabase_url:text neon_project_id:text neon_branch_id:text "
        "firebase_project_id:text firebase_database_id:text mongodb_database:text "
        "connection_host:text has_service_role_key:bool has_anon_key:bool "
        "has_management_api_key:bool has_connection_string:bool "
        "has_firebase_service_account:bool has_service_account:bool has_mongodb_uri:bool "
        "has_mysql_password:bool has_neon_api_key:bool has_mongodb_api_key:bool created_at:ts "
        "updated_at:ts");
    t.updatable = words("name theme_color workspace_id");
    // Members see the projects they were given; only the owner changes or removes one.
    t.select = owner() || project("id");
    t.update = owner();
    t.remove = owner();
    add(std::move(t));
  }
  {
    // Written only by the backend after each real connection attempt.
    Table t;
    t.name = "project_connection_status";
    t.columns = columns("id:uuid project_id:uuid checked_at:ts ok:bool reason:text last_ok_at:ts");
    t.unique_keys = {{"project_id"}};
    // Only a select rule is set, so every client write to this table is refused.
    t.select = project();
    add(std::move(t));
  }
  // These three tables share one block because they differ only in columns and keys. All of them
  // point at a project through db_connection_id, which the select rule checks and link_projects
  // turns into a relation.
  for (const char* name : {"db_schema_cache", "schema_sync_jobs", "db_query_logs"}) {
    Table t;
    t.name = name;
    if (t.name == "db_schema_cache") {
      t.columns = columns(
          "id:uuid db_connection_id:uuid user_id:uuid tables:json schema_json:json "
          "last_synced_at:ts created_at:ts updated_at:ts");
      t.unique_keys = {{"db_connection_id"}};
    } else if (t.name == "schema_sync_jobs") {
      t.columns = columns(
          "id:uuid db_connection_id:uuid user_id:uuid status:text error:text trigger:text "
          "table_count:int started_at:ts completed_at:ts created_at:ts");
    } else {
      t.columns = columns(
          "id:uuid db_connection_id:uuid user_id:uuid action:text query:text status:text "
          "execution_time_ms:int error_message:text rows_affected:int created_at:ts");
    }
    // The project_access check names db_connection_id explicitly, because these tables have no
    // project_id column.
    t.select = project("db_connection_id");
    add(std::move(t));
  }
  {
    Table t;
    t.name = "deleted_records_archive";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid table_name:text original_id:text db_source:text "
        "record_data:json deleted_at:ts restored:bool restored_at:ts");
    // A row passes if the caller wrote it or owns its project. A member who does not own the
    // project sees only the rows they wrote.
    t.select = owner() || project_owned();
    t.remove = owner() || project_owned();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "user_resources";
    t.columns = columns(
        "id:uuid user_id:uuid resource_type:text resource_url:text created_at:ts updated_at:ts");
    t.select = owner();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "feedbacks";
    t.columns = columns(
        "id:uuid user_id:uuid type:text content:text contact_allowed:bool user_email:text "
        "project_id:uuid created_at:ts");
    t.insertable = words("user_id type content contact_allowed user_email project_id");
    // Also from the public page without a session; the author is the token's user or nobody.
    t.insert = when(Check::owner_or_anonymous, "user_id");
    // A feedback row that names a project the caller cannot reach is stored with a null project_id
    // instead of being refused.
    t.nullify_unreachable_project = "project_id";
    // Anyone can write here, so one request stores one modest row.
    t.max_rows_per_write = 1;
    // 64 KiB, that is 65536 bytes, measured on each row re-serialized as JSON, not on the raw
    // request body.
    t.max_row_bytes = 64 * 1024;
    add(std::move(t));
  }
  {
    Table t;
    t.name = "error_reports";
    t.columns = columns(
        "id:uuid user_id:uuid error_ref:text function_name:text description:text created_at:ts");
    t.insertable = words("user_id error_ref function_name description");
    // Error reports must carry the caller's own user_id. Insert fills it from the token when the
    // row leaves it out, because owner_columns picks up this owner condition.
    t.insert = owner();
    t.max_rows_per_write = 10;
    t.max_row_bytes = 16 * 1024;
    add(std::move(t));
  }
  {
    Table t;
    t.name = "notifications";
    t.columns = columns(
        "id:uuid user_id:uuid project_id:uuid title:text message:text notification_type:text "
        "action_required:bool action_label:text action_url:text is_read:bool read_at:ts "
        "metadata:json table_name:text created_at:ts");
    // No insert rule is set, so clients cannot create notifications through this layer. They can
    // only change the two read-state columns on their own rows.
    t.updatable = words("is_read read_at");
    t.select = owner();
    t.update = owner();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "project_logs";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid level:text source:text message:text metadata:json "
        "created_at:ts");
    t.select = project();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "support_tickets";
    t.columns = columns(
        "id:uuid user_id:uuid project_id:uuid subject:text message:text status:text "
        "priority:text created_at:ts updated_at:ts");
    t.insertable = words("user_id project_id subject message priority");
    t.select = owner();
    // && distributes over ||, giving two terms: {owner, is_null(project_id)} and {owner,
    // project_access(project_id)}. A ticket must therefore be the caller's own and either name no
    // project or name one the caller can reach.
    t.insert = owner() && (when(Check::is_null, "project_id") || project());
    t.max_rows_per_write = 10;
    t.max_row_bytes = 64 * 1024;
    add(std::move(t));
  }
  {
    Table t;
    t.name = "project_health_snapshots";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid db_size_mb:float active_connections:int "
        "max_connections:int table_count:int edge_function_count:int status:text "
        "warnings:json raw_metrics:json checked_at:ts");
    t.insertable = words(
        "project_id user_id db_size_mb active_connections max_connections table_count "
        "edge_function_count status warnings raw_metrics");
    t.select = owner();
    // This is one term with two conditions: the row must carry the caller's user_id and point at a
    // project the caller owns, not merely one they are a member of.
    t.insert = owner() && project_owned();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "job_schedules";
    t.columns = columns(
        "id:uuid user_id:uuid project_id:uuid name:text schedule_cron:text action_key:text "
        "payload:json is_enabled:bool last_run_at:ts last_status:text last_error:text "
        "created_at:ts updated_at:ts");
    // A composite unique key, so an upsert can target on_conflict=project_id,name. The order of
    // the names does not matter, because insert compares them as sets.
    t.unique_keys = {{"project_id", "name"}};
    t.select = project();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "migration_runs";
    t.columns = columns(
        "id:uuid user_id:uuid project_id:uuid migration_name:text sql_text:text status:text "
        "error_message:text created_at:ts applied_at:ts");
    t.select = project();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "project_members";
    t.columns = columns("id:uuid project_id:uuid user_id:uuid role:text created_at:ts");
    t.unique_keys = {{"project_id", "user_id"}};
    t.select = owner() || project_owned();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "edge_function_deployments";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid function_slug:text function_name:text code:text "
        "verify_jwt:bool version_label:text is_active:bool rollback_from:uuid deployed_at:ts");
    t.insertable = words(
        "project_id user_id function_slug function_name code verify_jwt version_label "
        "is_active rollback_from");
    t.updatable = words("is_active");
    // By project, so that deactivating a function's records reaches every one of them.
    t.select = project();
    t.insert = owner() && project_owned();
    // Any owner of the project may flip is_active on every deployment row of that project,
    // including rows another user wrote.
    t.update = project_owned();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "edge_function_test_cases";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid function_slug:text name:text label:text "
        "method:text headers:json body:json query_params:json auth_token:text "
        "expected_status:int last_result:text last_run_at:ts created_at:ts");
    t.insertable = words(
        "project_id user_id function_slug name label method headers body query_params "
        "auth_token expected_status last_result last_run_at");
    t.updatable = words(
        "name label method headers body query_params auth_token expected_status last_result "
        "last_run_at");
    t.select = owner();
    t.insert = owner() && project_owned();
    t.update = owner();
    t.remove = owner();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "edge_function_sandbox_runs";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid function_slug:text code_snapshot:text "
        "request_payload:json response_status:int response_body:json response_headers:json "
        "logs:json errors:json execution_time_ms:float memory_usage_bytes:float success:bool "
        "created_at:ts");
    t.insertable = words(
        "project_id user_id function_slug code_snapshot request_payload response_status "
        "response_body response_headers logs errors execution_time_ms memory_usage_bytes "
        "success");
    t.select = owner();
    t.insert = owner() && project();
    // insert runs sanitize on each body row before its values are converted, so the masked "***"
    // values are what gets stored.
    t.sanitize = mask_request_headers;
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_runs";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid run_type:text scan_type:text status:text "
        "duration_ms:int created_at:ts");
    // Two terms: rows of a project the caller can reach, or rows with no project that the caller
    // wrote.
    t.select = project() || (when(Check::is_null, "project_id") && owner());
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_health_scores";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid health_score:int trend_delta:float "
        "schema_score:int data_score:int performance_score:int security_score:int "
        "cache_score:int usage_score:int created_at:ts");
    t.select = project();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_insights";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid rule_key:text severity:text type:text "
        "message:text recommendation:text table_name:text approval_required:bool fix_sql:text "
        "fix_status:text created_at:ts updated_at:ts");
    t.updatable = words("fix_status");
    // Clients may set fix_status only to approved or rejected, and only on rows whose current
    // value is pending_approval. update enforces the second part as an extra SQL guard on the
    // statement.
    t.transitions = {{"fix_status", {"pending_approval"}, {"approved", "rejected"}}};
    t.select = project();
    // project_writer admits the project owner and members with the admin or developer role, as
    // defined on the Check enum.
    t.update = when(Check::project_writer, "project_id");
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_reports";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid report_type:text severity:text report_json:json "
        "created_at:ts");
    t.select = project();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_conversations";
    t.columns =
        columns("id:uuid project_id:uuid user_id:uuid title:text created_at:ts updated_at:ts");
    t.select = owner();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_messages";
    t.columns = columns(
        "id:uuid conversation_id:uuid role:text content:text text:text link:text "
        "provider:text action:json created_at:ts");
    // This table has no project column. Its relation to agent_conversations is declared by hand,
    // and reads go through conversation ownership instead.
    t.relations = {{"conversation_id", "agent_conversations", "id"}};
    t.select = when(Check::conversation_owner, "conversation_id");
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_approval_queue";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid message_id:uuid status:text action_type:text "
        "target_table:text impact_summary:text risk_level:text preview_sql:text risks:json "
        "executed_at:ts execution_result:json created_at:ts");
    t.relations = {{"message_id", "agent_messages", "id"}};
    // The status moves are enforced by a trigger, for the backend's own writes too.
    t.updatable = words("status executed_at execution_result");
    t.select = project();
    t.update = when(Check::project_writer, "project_id");
    add(std::move(t));
  }
  {
    Table t;
    t.name = "agent_tool_logs";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid run_id:uuid tool_name:text category:text "
        "status:text duration_ms:int created_at:ts");
    // Lets tool log rows embed the agent run they belong to.
    t.relations = {{"run_id", "agent_runs", "id"}};
    t.select = project();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "playground_scenarios";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid name:text inputs:json created_at:ts updated_at:ts");
    t.insertable = words("project_id user_id name inputs");
    // updated_at is listed as updatable, so clients send their own timestamp when they edit a
    // scenario.
    t.updatable = words("name inputs updated_at");
    // Members of the project may read the scenarios; only their author changes them.
    t.select = owner() || project();
    // Each of these rules is a single term: the caller's own row, in a project the caller can
    // still reach. A user who loses access to the project can no longer change the scenarios they
    // wrote there.
    t.insert = owner() && project();
    t.update = owner() && project();
    t.remove = owner() && project();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "project_finance_preferences";
    t.columns = columns(
        "id:uuid user_id:uuid project_id:uuid display_currency:text "
        "billing_amount_divisor:text created_at:ts updated_at:ts");
    t.unique_keys = {{"user_id", "project_id"}};
    t.insertable = words("user_id project_id display_currency billing_amount_divisor updated_at");
    t.updatable = words("display_currency billing_amount_divisor updated_at");
    t.select = owner();
    t.insert = owner() && project();
    t.update = owner();
    add(std::move(t));
  }
  {
    Table t;
    t.name = "project_cost_snapshots";
    t.columns = columns(
        "id:uuid project_id:uuid user_id:uuid snapshot_date:date compute_hours:float "
        "egress_gb:float storage_gb:float monthly_cost_usd:numeric projected_cost_usd:numeric "
        "raw_usage:json created_at:ts updated_at:ts");
    // A three-column unique key allowing one upsertable snapshot per user, project and date.
    t.unique_keys = {{"user_id", "project_id", "snapshot_date"}};
    t.insertable = words(
        "project_id user_id snapshot_date compute_hours egress_gb storage_gb monthly_cost_usd "
        "projected_cost_usd raw_usage");
    t.updatable = words(
        "snapshot_date compute_hours egress_gb storage_gb monthly_cost_usd projected_cost_usd "
        "raw_usage");
    t.select = owner();
    t.insert = owner() && project();
    t.update = owner();
    add(std::move(t));
  }
  return tables;
}

// Linear exact-match search, shared by can_insert and can_update.
bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Gives the SQL type name for each ColumnType. integer maps to bigint, floating to double
// precision, json to jsonb and timestamp to timestamp with time zone.
std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::uuid:
      return "uuid";
    case ColumnType::text:
      return "text";
    case ColumnType::integer:
      return "bigint";
    case ColumnType::floating:
      return "double precision";
    case ColumnType::numeric:
      return "numeric";
    case ColumnType::boolean:
      return "boolean";
    case ColumnType::json:
      return "jsonb";
    case ColumnType::timestamp:
      return "timestamp with time zone";
    case ColumnType::date:
      return "date";
  }
  // Reached only for a value outside the listed enumerators.
  return "text";
}

// True when some term contains only owner_or_anonymous and is_null conditions, the only checks
// that can hold without a caller. An empty term counts, so anyone() qualifies, while a rule with
// no terms at all returns false. For example, the feedbacks insert rule {owner_or_anonymous} gives
// true, and support_tickets {owner, is_null} gives false.
bool Rule::allows_anonymous() const {
  for (const auto& term : any_of) {
    bool ok = true;
    for (const auto& c : term)
      ok = ok && (c.check == Check::owner_or_anonymous || c.check == Check::is_null);
    if (ok) return true;
  }
  return false;
}

// A single empty term: every condition in it holds vacuously, so every row passes. It is also the
// identity for &&.
Rule anyone() { return Rule{{{}}}; }

// One term holding one condition, the building block for || and &&.
Rule when(Check check, std::string column) { return Rule{{{Condition{check, std::move(column)}}}}; }

// Appends b's terms to a copy of a without removing duplicates. For example, owner() || project()
// gives the terms [owner] and [project_access].
Rule operator||(Rule a, const Rule& b) {
  a.any_of.insert(a.any_of.end(), b.any_of.begin(), b.any_of.end());
  return a;
}

// The cross product of terms: each term of a is joined with each term of b, so two terms && two
// terms gives four. If either side has no terms the result has none, and nothing passes.
Rule operator&&(const Rule& a, const Rule& b) {
  Rule out;
  for (const auto& x : a.any_of) {
    for (const auto& y : b.any_of) {
      auto term = x;
      term.insert(term.end(), y.begin(), y.end());
      out.any_of.push_back(std::move(term));
    }
  }
  return out;
}

// Linear search by name; returns nullptr when the column does not exist. The pointer is into
// columns and stays valid only as long as that vector is not changed.
const Column* Table::column(std::string_view wanted) const {
  for (const auto& c : columns) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

// Both checks are exact, case-sensitive matches against the lists built in app_tables.
bool Table::can_insert(std::string_view column_name) const {
  return contains(insertable, column_name);
}
bool Table::can_update(std::string_view column_name) const {
  return contains(updatable, column_name);
}

// A relation matches when its target table or its own column equals target, and hint, when given,
// restricts the match to that column. Two matches return nullptr, the same as none. For example, a
// table with both project_id and db_connection_id asked for "projects" without a hint gets
// nullptr, but with hint "project_id" it gets that relation.
const Relation* Table::relation_to(std::string_view target, std::string_view hint) const {
  const Relation* found = nullptr;
  for (const auto& r : relations) {
    const bool matches = r.table == target || r.column == target;
    const bool hinted = hint.empty() || r.column == hint;
    if (matches && hinted) {
      if (found) return nullptr;  // ambiguous without a hint
      found = &r;
    }
  }
  return found;
}

// Collects every column used by an owner or owner_or_anonymous condition anywhere in the insert
// rule, without duplicates and in first-seen order. The result is empty when the table has no
// insert rule.
std::vector<std::string> Table::owner_columns() const {
  std::vector<std::string> out;
  if (!insert) return out;
  for (const auto& term : insert->any_of) {
    for (const auto& c : term) {
      if ((c.check == Check::owner || c.check == Check::owner_or_anonymous) &&
          !contains(out, c.column)) {
        out.push_back(c.column);
      }
    }
  }
  return out;
}

Registry::Registry(std::vector<Table> tables) : tables_(std::move(tables)) {}

// Linear search. A nullptr result is what makes handle report the table as not existing.
const Table* Registry::find(std::string_view name) const {
  for (const auto& t : tables_) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Built on the first call and kept for the whole program, and the language runs this
// initialization once even when first calls are concurrent. Table pointers from find therefore
// never dangle.
const Registry& Registry::app() {
  static const Registry registry(app_tables());
  return registry;
}

}  // namespace varnel::rest
