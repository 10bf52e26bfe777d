#include "functions/projects/project_access.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>

#include "core/text_limits.hpp"
#include "auth/crypto.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "functions/projects/connection_status.hpp"
#include "functions/projects/statement_masking.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/identifiers.hpp"
#include "providers/kind.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"
#include "core/json_text.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

std::string cell_text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

constexpr const char* kProjectColumns =
    "SELECT id, user_id, name, db_provider, supabase_url, connection_host FROM projects ";

Project project_of(const store::Row& row) {
  return {cell_text(row[0]), cell_text(row[1]), cell_text(row[2]),
          cell_text(row[3]), cell_text(row[4]), cell_text(row[5])};
}

[[noreturn]] void not_found() { throw ApiError(404, "Project not found"); }

}  // namespace

Project owned_project_by_id(const Context& context, std::string_view project_id) {
  if (context.caller.user_id.empty() || !core::is_uuid(project_id)) not_found();
  const auto r = context.store.execute(std::string(kProjectColumns) + "WHERE id = $1",
                                       {std::string(project_id)});
  if (r.rows.empty()) not_found();
  Project p = project_of(r.rows.front());
  if (p.user_id != context.caller.user_id) not_found();
  return p;
}

Project owned_project(const Context& context, const json::object& body, std::string_view field) {
  return owned_project_by_id(context, core::text_field(body, field));
}

std::optional<Project> owned_mysql_project(const Context& context, const std::string& host,
                                           std::int64_t port, const std::string& user,
                                           const std::string& database) {
  const auto r = context.store.execute(
      std::string(kProjectColumns) +
          "WHERE user_id = $1 AND db_provider = 'mysql' AND mysql_host = $2 AND "
          "COALESCE(mysql_port, 3306) = $3 AND mysql_user = $4 AND mysql_database = $5 "
          "ORDER BY created_at DESC LIMIT 1",
      {context.caller.user_id, host, port, user, database});
  if (r.rows.empty()) return std::nullopt;
  return project_of(r.rows.front());
}

json::object project_credentials(const Context& context, const Project& project) {
  if (context.vault == nullptr) {
    throw ApiError(503, "Secure credential storage is not configured on the server");
  }
  const auto r = context.store.execute(
      "SELECT ciphertext FROM project_credentials WHERE project_id = $1", {project.id});
  if (r.rows.empty()) {
    throw ApiError(409, "This project has no stored connection details.");
  }
  std::string plain;
  try {
    plain =
        context.vault->open(cell_text(r.rows[0][0]),
                            vault::context_for("project_credentials", project.id, "ciphertext"));
  } catch (const vault::VaultError&) {
    throw ApiError(500, "The project's connection details could not be read",
                   "credentials did not open with the vault key");
  }
  boost::system::error_code ec;
  auto parsed = json::parse(plain, ec);
  if (ec || !parsed.is_object()) {
    throw ApiError(500, "The project's connection details could not be read",
                   "credentials are not a JSON object");
  }
  return std::move(parsed.as_object());
}

std::unique_ptr<providers::Provider> open_provider(const Context& context, const Project& project) {
  const json::object credentials = project_credentials(context, project);
  try {
    return context.runtime.providers.open(
        providers::settings_from_credentials(project.db_provider, credentials), project.id);
  } catch (const providers::ProviderError& e) {
    throw api_error(e);
  }
}

core::ApiError api_error(const providers::ProviderError& error) {
  return ApiError(error.http_status(), error.what(), error.detail(), error.log_note());
}

// ---- request fields -------------------------------------------------------------------------

std::vector<std::string> text_list(const json::object& body, std::string_view key) {
  std::vector<std::string> out;
  const auto* v = body.if_contains(key);
  if (v == nullptr || v->is_null()) return out;
  if (!v->is_array()) throw ApiError(400, std::string(key) + " must be a list of column names");
  for (const auto& item : v->get_array()) {
    if (!item.is_string())
      throw ApiError(400, std::string(key) + " must be a list of column names");
    out.emplace_back(item.get_string());
  }
  return out;
}

const json::object& payload(const json::object& body) {
  static const json::object empty;
  const auto* v = body.if_contains("payload");
  if (v == nullptr || v->is_null()) return empty;
  if (!v->is_object()) throw ApiError(400, "payload must be an object");
  return v->get_object();
}

const json::object& object_field(const json::object& body, std::string_view key) {
  const auto* v = body.if_contains(key);
  if (v == nullptr || !v->is_object()) {
    throw ApiError(400, std::string(key) + " must be an object of column names and values");
  }
  return v->get_object();
}

providers::RowsRequest rows_request(const json::object& fields) {
  providers::RowsRequest r;
  r.table = core::text_field(fields, "table");
  if (r.table.empty()) throw ApiError(400, "table is required");
  // The interface's pages are small; a cap keeps one request from holding a huge answer.
  r.limit = std::clamp<std::int64_t>(core::integer_field(fields, "limit", 25), 1, 500);
  r.offset = std::max<std::int64_t>(core::integer_field(fields, "offset", 0), 0);
  r.order_by = core::text_field(fields, "order_by");
  // A direction without a column means nothing.
  r.order_dir = r.order_by.empty() ? std::string() : core::text_field(fields, "order_dir");
  if (r.order_dir != "" && r.order_dir != "asc" && r.order_dir != "desc") {
    throw ApiError(400, "order_dir must be asc or desc");
  }
  r.search = core::raw_text_field(fields, "search");
  if (core::trim(r.search).empty()) r.search.clear();
  const std::string column = core::text_field(fields, "search_column");
  if (!column.empty()) {
    r.search_columns = {column};
  } else {
    r.search_columns = text_list(fields, "search_columns");
  }
  return r;
}

std::string page_query_text(const providers::RowsRequest& request) {
  std::string q = "SELECT * FROM " + providers::quote_pg_identifier(request.table);
  if (!request.search.empty()) {
    q += " WHERE ";
    if (request.search_columns.empty()) {
      q += "<any column> ILIKE $1";
    } else {
      for (std::size_t i = 0; i < request.search_columns.size(); ++i) {
        q += (i ? " OR " : "") + providers::quote_pg_identifier(request.search_columns[i]) +
             " ILIKE $1";
      }
    }
  }
  if (!request.order_by.empty()) {
    q += " ORDER BY " + providers::quote_pg_identifier(request.order_by) +
         (request.order_dir == "desc" ? " DESC" : " ASC");
  }
  q += " LIMIT " + std::to_string(request.limit) + " OFFSET " + std::to_string(request.offset);
  return q;
}

void unknown_action(std::string_view action) {
  throw ApiError(400, "Unknown action: " + core::echo_value(action));
}

// ---- connection checks ------------------------------------------------------------------------

json::object connection_check(const std::function<std::unique_ptr<providers::Provider>()>& open) {
  try {
    const providers::ConnectionCheck check = open()->test_connection();
    if (check.valid) return {{"valid", true}};
    if (!check.log_note.empty()) spdlog::info("connection check: {}", check.log_note);
    return {{"valid", false}, {"error", check.error.empty() ? "Connection failed" : check.error}};
  } catch (const providers::ProviderError& e) {
    if (!e.log_note().empty()) spdlog::info("connection check: {}", e.log_note());
    return {{"valid", false}, {"error", e.what()}};
  }
}

json::object database_listing(const std::function<std::unique_ptr<providers::Provider>()>& open) {
  try {
    json::array names;
    for (auto& name : open()->list_databases()) names.emplace_back(name);
    return {{"databases", std::move(names)}};
  } catch (const providers::ProviderError& e) {
    return {{"databases", json::array{}}, {"error", e.what()}};
  }
}

// ---- logs -------------------------------------------------------------------------------------

void log_query(const Context& context, const Project& project, const QueryLog& entry) {
  constexpr std::size_t kMaxQueryChars = 10'000;
  // Passwords typed into the console never reach the log, nor does a driver message quoting
  // them; the cut keeps whole characters, which the store needs.
  const SqlFlavour flavour = providers::parse_kind(project.db_provider) == providers::Kind::mysql
                                 ? SqlFlavour::mysql
                                 : SqlFlavour::postgres;
  const MaskedStatement statement = mask_password_literals(entry.query, flavour);
  const std::string error =
      core::bounded_text(scrub_secrets(entry.error, statement.secrets), kMaxQueryChars);
  try {
    context.store.execute(
        "INSERT INTO db_query_logs (db_connection_id, user_id, action, query, status, "
        "execution_time_ms, error_message, rows_affected) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
        {project.id, context.caller.user_id, entry.action,
         core::bounded_text(statement.text, kMaxQueryChars),
         std::string(entry.ok ? "success" : "error"), entry.elapsed_ms,
         error.empty() ? store::Value() : store::Value(error),
         entry.rows ? store::Value(*entry.rows) : store::Value()});
  } catch (const std::exception& e) {
    spdlog::warn("{}: could not write the query log of project {}: {}", entry.action, project.id,
                 e.what());
  }
  if (!entry.ok) {
    // The project's log view shows failures too, not only the query history.
    constexpr std::size_t kMaxMessageChars = 2'000;
    const std::string reason = error.empty() ? std::string("The statement failed") : error;
    write_project_log(context, project, "error", "sql",
                      core::bounded_text(entry.action + ": " + reason, kMaxMessageChars),
                      {{"action", entry.action},
                       {"query", core::bounded_text(statement.text, kMaxMessageChars)}});
  }
  if (entry.ok) {
    record_connection_ok(context, project.id);
  } else if (entry.error_kind) {
    record_provider_outcome(context, project.id,
                            providers::ProviderError(*entry.error_kind, error));
  } else {
    record_connection_ok(context, project.id);  // the database answered with a refusal
  }
}

void write_project_log(const Context& context, const Project& project, std::string_view level,
                       std::string_view source, const std::string& message,
                       const json::object& metadata) {
  try {
    context.store.execute(
        "INSERT INTO project_logs (project_id, user_id, level, source, message, metadata) "
        "VALUES ($1, $2, $3, $4, $5, $6)",
        {project.id, project.user_id, std::string(level), std::string(source), message,
         core::json_text(metadata)});
  } catch (const std::exception& e) {
    spdlog::warn("could not write the activity log of project {}: {}", project.id, e.what());
  }
}

void log_row_activity(const Context& context, const Project& project, std::string_view action,
                      std::string_view table, const std::string& message, json::object metadata) {
  metadata["action"] = action;
  metadata["table"] = table;
  write_project_log(context, project, "info", action, message, metadata);
}

providers::Provider& ProjectCall::provider() {
  if (!provider_) provider_ = open_provider(context_, project_);
  return *provider_;
}

void require_engine(ProjectCall& call, std::string_view action, providers::Engine engine) {
  if (call.provider().engine() != engine) {
    throw ApiError(400,
                   std::string(action) + " is not supported for " + call.project().db_provider);
  }
}

}  // namespace varnel::functions::proxy
