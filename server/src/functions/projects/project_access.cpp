/*
 * Resolves projects the caller owns, decrypts their stored connection details through the vault,
 * and opens database providers with them. It also parses the common fields of row-browsing
 * requests and turns provider failures into API errors or result objects. Statements are logged by
 * masking and bounding each entry, inserting it into db_query_logs, adding a failure line to
 * project_logs, and passing the outcome to the connection-status recorder. A log write that throws
 * only produces a warning and never fails the request. ProjectCall opens its provider on first use
 * and reuses it afterwards.
 */
#include "functions/projects/project_access.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>

#include "auth/crypto.hpp"
#include "core/ids.hpp"
#include "core/json_fields.hpp"
#include "core/json_text.hpp"
#include "core/text_limits.hpp"
#include "functions/projects/connection_status.hpp"
#include "functions/projects/read_log.hpp"
#include "functions/projects/statement_masking.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/identifiers.hpp"
#include "providers/kind.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

// Text cells are returned as they are and integers as decimal text; NULL and any other type become
// "", so a null supabase_url or connection_host reads as empty.
std::string cell_text(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

// The trailing space lets callers append a WHERE clause directly. The six columns' order is the
// positional order project_of relies on.
constexpr const char* kProjectColumns =
    "SELECT id, user_id, name, db_provider, supabase_url, connection_host FROM projects ";

// Cells are taken by position, matching kProjectColumns; adding a column means changing both
// together.
Project project_of(const store::Row& row) {
  return {cell_text(row[0]), cell_text(row[1]), cell_text(row[2]),
          cell_text(row[3]), cell_text(row[4]), cell_text(row[5])};
}

// One text for every lookup failure, so a missing project and another user's project look the
// same.
[[noreturn]] void not_found() { throw ApiError(404, "Project not found"); }

}  // namespace

Project owned_project_by_id(const Context& context, std::string_view project_id) {
  // An anonymous caller or a non-UUID id is refused before any store query.
  if (context.caller.user_id.empty() || !core::is_uuid(project_id)) not_found();
  const auto r = context.store.execute(std::string(kProjectColumns) + "WHERE id = $1",
                                       {std::string(project_id)});
  if (r.rows.empty()) not_found();
  Project p = project_of(r.rows.front());
  // Ownership is checked after the fetch, with the same 404 as a missing row.
  if (p.user_id != context.caller.user_id) not_found();
  return p;
}

Project owned_project(const Context& context, const json::object& body, std::string_view field) {
  return owned_project_by_id(context, core::text_field(body, field));
}

std::optional<Project> owned_mysql_project(const Context& context, const std::string& host,
                                           std::int64_t port, const std::string& user,
                                           const std::string& database) {
  // The newest of the caller's MySQL projects with these details. A stored null port is compared
  // as 3306, the same default check_credentials applies.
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
  // Without a vault no details can be opened: 503.
  if (context.vault == nullptr) {
    throw ApiError(503, "Secure credential storage is not configured on the server");
  }
  const auto r = context.store.execute(
      "SELECT ciphertext FROM project_credentials WHERE project_id = $1", {project.id});
  // A 409 means "nothing stored"; update_credentials relies on this status to start from an empty
  // set.
  if (r.rows.empty()) {
    throw ApiError(409, "This project has no stored connection details.");
  }
  std::string plain;
  try {
    // The context names table, project id and column, and must match the one used when sealing in
    // update_credentials.
    plain =
        context.vault->open(cell_text(r.rows[0][0]),
                            vault::context_for("project_credentials", project.id, "ciphertext"));
  } catch (const vault::VaultError&) {
    // The caller gets a generic text; the second text carries the internal detail.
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

// The provider is opened under the project's id as its key, unlike the key-less open used to test
// new details before saving.
std::unique_ptr<providers::Provider> open_provider(const Context& context, const Project& project) {
  const json::object credentials = project_credentials(context, project);
  try {
    return context.runtime.providers.open(
        providers::settings_from_credentials(project.db_provider, credentials), project.id);
  } catch (const providers::ProviderError& e) {
    throw api_error(e);
  }
}

// Keeps the provider's HTTP status, public text, detail and log note together.
core::ApiError api_error(const providers::ProviderError& error) {
  return ApiError(error.http_status(), error.what(), error.detail(), error.log_note());
}

// ---- request fields -------------------------------------------------------------------------

std::vector<std::string> text_list(const json::object& body, std::string_view key) {
  std::vector<std::string> out;
  const auto* v = body.if_contains(key);
  // Missing or null gives an empty list; anything but an array of texts is a 400.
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
  // A static empty object lets callers read fields without a null check, and the returned
  // reference stays valid.
  static const json::object empty;
  const auto* v = body.if_contains("payload");
  if (v == nullptr || v->is_null()) return empty;
  if (!v->is_object()) throw ApiError(400, "payload must be an object");
  return v->get_object();
}

// No default here: a missing or non-object field is a 400.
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
  // An empty direction is allowed and renders as ascending in page_query_text.
  if (r.order_dir != "" && r.order_dir != "asc" && r.order_dir != "desc") {
    throw ApiError(400, "order_dir must be asc or desc");
  }
  // The raw text keeps its inner and outer spaces for matching; only an all-blank search is
  // dropped.
  r.search = core::raw_text_field(fields, "search");
  if (core::trim(r.search).empty()) r.search.clear();
  const std::string column = core::text_field(fields, "search_column");
  // A single search_column takes precedence over the search_columns list.
  if (!column.empty()) {
    r.search_columns = {column};
  } else {
    r.search_columns = text_list(fields, "search_columns");
  }
  return r;
}

// Renders a readable form of the page query: the search value is never embedded, only shown as $1,
// and a search without columns shows a placeholder instead of a column list.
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
  // The action text is echoed through echo_value rather than inserted as given.
  throw ApiError(400, "Unknown action: " + core::echo_value(action));
}

// ---- connection checks ------------------------------------------------------------------------

json::object connection_check(const std::function<std::unique_ptr<providers::Provider>()>& open) {
  // Provider errors become {valid: false, error}. The log note goes only to the server log, never
  // to the caller; other exception types propagate.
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
  // A failed listing answers an empty list plus the error text instead of throwing.
  try {
    json::array names;
    for (auto& name : open()->list_databases()) names.emplace_back(name);
    return {{"databases", std::move(names)}};
  } catch (const providers::ProviderError& e) {
    return {{"databases", json::array{}}, {"error", e.what()}};
  }
}

// ---- logs -------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxQueryChars = 10'000;

// The error text of an entry as it is stored: no password typed into the statement, and cut to
// whole characters, which the store needs.
struct LoggedStatement {
  std::string query;
  std::string error;
};

LoggedStatement logged_statement(const Project& project, const QueryLog& entry) {
  // MySQL projects are masked with MySQL rules; every other provider, including an unknown one,
  // uses PostgreSQL rules.
  const SqlFlavour flavour = providers::parse_kind(project.db_provider) == providers::Kind::mysql
                                 ? SqlFlavour::mysql
                                 : SqlFlavour::postgres;
  const MaskedStatement statement = mask_password_literals(entry.query, flavour);
  // Secrets found in the statement are also scrubbed from the error text, then both are cut to
  // whole characters.
  return {core::bounded_text(statement.text, kMaxQueryChars),
          core::bounded_text(scrub_secrets(entry.error, statement.secrets), kMaxQueryChars)};
}

void insert_query_log(store::Session& session, const Context& context, const Project& project,
                      const QueryLog& entry, const LoggedStatement& statement) {
  // An empty error and a missing row count are stored as NULL.
  session.execute(
      "INSERT INTO db_query_logs (db_connection_id, user_id, action, query, status, "
      "execution_time_ms, error_message, rows_affected) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
      {project.id, context.caller.user_id, entry.action, statement.query,
       std::string(entry.ok ? "success" : "error"), entry.elapsed_ms,
       statement.error.empty() ? store::Value() : store::Value(statement.error),
       entry.rows ? store::Value(*entry.rows) : store::Value()});
}

// The connection status one statement's outcome shows.
void record_outcome(const Context& context, const Project& project, const QueryLog& entry,
                    const std::string& error) {
  // A statement refused without an error kind still proves the database answered. An entry with a
  // kind lets record_provider_outcome decide.
  if (entry.ok) {
    record_connection_ok(context, project.id);
  } else if (entry.error_kind) {
    record_provider_outcome(context, project.id,
                            providers::ProviderError(*entry.error_kind, error));
  } else {
    record_connection_ok(context, project.id);  // the database answered with a refusal
  }
}

// The project's log view shows failures too, not only the query history.
void log_failure_line(const Context& context, const Project& project, const QueryLog& entry,
                      const LoggedStatement& statement) {
  // Successful entries produce no failure line.
  if (entry.ok) return;
  constexpr std::size_t kMaxMessageChars = 2'000;
  const std::string reason =
      statement.error.empty() ? std::string("The statement failed") : statement.error;
  write_project_log(
      context, project, "error", "sql",
      core::bounded_text(entry.action + ": " + reason, kMaxMessageChars),
      {{"action", entry.action}, {"query", core::bounded_text(statement.query, kMaxMessageChars)}});
}

}  // namespace

void log_query(const Context& context, const Project& project, const QueryLog& entry) {
  const LoggedStatement statement = logged_statement(project, entry);
  // The insert runs on its own session outside any transaction; if it fails, the failure line and
  // status are still recorded.
  try {
    insert_query_log(*context.store.session(), context, project, entry, statement);
  } catch (const std::exception& e) {
    spdlog::warn("{}: could not write the query log of project {}: {}", entry.action, project.id,
                 e.what());
  }
  log_failure_line(context, project, entry, statement);
  record_outcome(context, project, entry, statement.error);
}

void log_queries(const Context& context, const Project& project,
                 const std::vector<QueryLog>& entries) {
  // Returning early here keeps `entries.size() - 1` below from wrapping around on an empty list.
  if (entries.empty()) return;
  std::vector<LoggedStatement> statements;
  for (const auto& entry : entries) statements.push_back(logged_statement(project, entry));
  try {
    // All inserts share one transaction, so one failing insert loses the whole batch, with one
    // warning naming the first entry's action.
    store::in_transaction(context.store, [&](store::Session& session) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        insert_query_log(session, context, project, entries[i], statements[i]);
      }
    });
  } catch (const std::exception& e) {
    spdlog::warn("{}: could not write the query log of project {}: {}", entries.front().action,
                 project.id, e.what());
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    log_failure_line(context, project, entries[i], statements[i]);
  }
  // One status write: a connection failure among the entries, else any answer, else the last.
  std::size_t deciding = entries.size() - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].ok && entries[i].error_kind && is_connection_failure(*entries[i].error_kind)) {
      deciding = i;
      break;
    }
    if (entries[i].ok) deciding = i;
  }
  record_outcome(context, project, entries[deciding], statements[deciding].error);
}

std::vector<providers::MatchOutcome> logged_reads(
    const Context& context, const Project& project, std::vector<QueryLog> entries,
    const std::function<std::vector<providers::MatchOutcome>()>& body) {
  Stopwatch watch;
  // The reads share their round trips, so they share the time: the shares add up to the whole.
  auto share_time = [&] {
    // Example: 10 ms over 3 reads gives 3, 3 and 4 ms, summing to exactly 10. With no entries the
    // loop does not run, so nothing divides by zero.
    const std::int64_t total = watch.ms();
    const auto n = static_cast<std::int64_t>(entries.size());
    for (std::int64_t i = 0; i < n; ++i) {
      entries[static_cast<std::size_t>(i)].elapsed_ms = total * (i + 1) / n - total * i / n;
    }
  };
  try {
    auto outcomes = body();
    share_time();
    // Outcomes pair with entries by index; a per-read refusal marks only its own entry as failed.
    for (std::size_t i = 0; i < entries.size() && i < outcomes.size(); ++i) {
      if (const auto& refusal = outcomes[i].refusal) {
        entries[i].ok = false;
        entries[i].error = refusal->what();
        entries[i].error_kind = refusal->kind();
      }
    }
    log_queries(context, project, entries);
    return outcomes;
  } catch (const providers::ProviderError& e) {
    // A provider error fails every entry with the same text and kind; they are logged before the
    // error is rethrown as an ApiError.
    share_time();
    for (auto& entry : entries) {
      entry.ok = false;
      entry.error = e.what();
      entry.error_kind = e.kind();
    }
    log_queries(context, project, entries);
    throw api_error(e);
  }
}

void write_project_log(const Context& context, const Project& project, std::string_view level,
                       std::string_view source, const std::string& message,
                       const json::object& metadata) {
  // The row carries the project's owner id, not the caller's. A store failure is only warned
  // about.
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
  // These two keys overwrite any same-named keys in the given metadata; the action also serves as
  // the log source.
  metadata["action"] = action;
  metadata["table"] = table;
  write_project_log(context, project, "info", action, message, metadata);
}

providers::Provider& ProjectCall::provider() {
  // Opened on first use only, so vault or credential errors surface at the first call that needs
  // the database.
  if (!provider_) provider_ = open_provider(context_, project_);
  return *provider_;
}

void require_engine(ProjectCall& call, std::string_view action, providers::Engine engine) {
  // This opens the provider if needed; an engine mismatch gives a 400 naming the action and the
  // project's provider.
  if (call.provider().engine() != engine) {
    throw ApiError(400,
                   std::string(action) + " is not supported for " + call.project().db_provider);
  }
}

}  // namespace varnel::functions::proxy
