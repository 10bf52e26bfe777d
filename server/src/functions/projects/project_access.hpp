#pragma once
// What every project-scoped function shares: finding the caller's project, opening its database
// through the provider layer, reading request fields, and writing the query and activity logs.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "functions/registry.hpp"
#include "providers/errors.hpp"
#include "providers/provider.hpp"

namespace varnel::functions::proxy {

// A row of `projects` the caller owns.
struct Project {
  std::string id;
  std::string user_id;
  std::string name;
  std::string db_provider;
  std::string supabase_url;
  std::string connection_host;
};

// The project named by `project_id` (or `field`) when the caller owns it. A missing id, an
// unknown one and someone else's project all answer the same 404, so ids cannot be probed.
Project owned_project(const Context& context, const boost::json::object& body,
                      std::string_view field = "project_id");
Project owned_project_by_id(const Context& context, std::string_view project_id);

// The caller's MySQL projects whose stored host, port, user and database equal these.
std::optional<Project> owned_mysql_project(const Context& context, const std::string& host,
                                           std::int64_t port, const std::string& user,
                                           const std::string& database);

// The project's sealed connection details, opened with the vault.
boost::json::object project_credentials(const Context& context, const Project& project);

// Opens the project's database (cheap: connections are pooled per project).
std::unique_ptr<providers::Provider> open_provider(const Context& context, const Project& project);

// The answer a provider failure ends the request with; the text never holds a secret.
core::ApiError api_error(const providers::ProviderError& error);

// ---- request fields ---------------------------------------------------------------------------

// An array of strings; 400 when it holds anything else.
std::vector<std::string> text_list(const boost::json::object& body, std::string_view key);
// `payload`, or an empty object when absent; 400 when not an object.
const boost::json::object& payload(const boost::json::object& body);
// An object member; 400 naming it when absent or not an object.
const boost::json::object& object_field(const boost::json::object& body, std::string_view key);

// A table page from the request fields (`table`, `offset`, `limit`, `search`, `search_column`,
// `search_columns`, `order_by`, `order_dir`), in the body or in `fields`.
providers::RowsRequest rows_request(const boost::json::object& fields);
// The statement text a page read stands for, without the search value (for the query log).
std::string page_query_text(const providers::RowsRequest& request);

[[noreturn]] void unknown_action(std::string_view action);

// ---- connection checks of the add-project wizard (credentials in the body) ----------------------

// Opens with `open` and tests the connection: {valid} or {valid: false, error}; a bad setting or
// an unreachable server is an answer, not a failure.
boost::json::object connection_check(
    const std::function<std::unique_ptr<providers::Provider>()>& open);
// {databases: [names]} or {databases: [], error}.
boost::json::object database_listing(
    const std::function<std::unique_ptr<providers::Provider>()>& open);

// ---- logs ---------------------------------------------------------------------------------------

class Stopwatch {
 public:
  std::int64_t ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

struct QueryLog {
  QueryLog(std::string action_, std::string query_)
      : action(std::move(action_)), query(std::move(query_)) {}
  std::string action;
  std::string query;  // statement text; values are never part of it
  bool ok = true;
  std::int64_t elapsed_ms = 0;
  std::string error;
  // Set when a provider failure ended the statement; tells whether the database was reached.
  std::optional<providers::ErrorKind> error_kind;
  std::optional<std::int64_t> rows;
};

// One `db_query_logs` row, and the connection status the statement's outcome shows; a failed
// statement also leaves an error line (source `sql`) in `project_logs`. A failing write never
// fails the request.
void log_query(const Context& context, const Project& project, const QueryLog& entry);

// One `project_logs` row (user_id is the project's owner, so row-level checks stay cheap). A
// failing write never fails the request.
void write_project_log(const Context& context, const Project& project, std::string_view level,
                       std::string_view source, const std::string& message,
                       const boost::json::object& metadata = {});

// One `project_logs` row for a row write; `action` is insert, update or delete.
void log_row_activity(const Context& context, const Project& project, std::string_view action,
                      std::string_view table, const std::string& message,
                      boost::json::object metadata = {});

// Runs `body` against the project's database, logs the statement, and turns a provider failure
// into the request's answer.
template <typename Body>
auto logged(const Context& context, const Project& project, QueryLog entry, Body&& body) {
  Stopwatch watch;
  try {
    auto result = body();
    entry.elapsed_ms = watch.ms();
    log_query(context, project, entry);
    return result;
  } catch (const providers::ProviderError& e) {
    entry.ok = false;
    entry.elapsed_ms = watch.ms();
    entry.error = e.what();
    entry.error_kind = e.kind();
    log_query(context, project, entry);
    throw api_error(e);
  }
}

// ---- project-proxy actions ---------------------------------------------------------------------

// One project-proxy call: the checked project and its database, opened on first use.
class ProjectCall {
 public:
  ProjectCall(Context& context, const boost::json::object& body, Project project)
      : context_(context), body_(body), project_(std::move(project)) {}
  Context& context() const { return context_; }
  const boost::json::object& body() const { return body_; }
  const Project& project() const { return project_; }
  providers::Provider& provider();

 private:
  Context& context_;
  const boost::json::object& body_;
  Project project_;
  std::unique_ptr<providers::Provider> provider_;
};

// 400 naming the action when the project's database is of another engine.
void require_engine(ProjectCall& call, std::string_view action, providers::Engine engine);

using ProjectAction = std::function<boost::json::value(ProjectCall&)>;
using ProjectActionTable = std::map<std::string, ProjectAction, std::less<>>;

// Row operations shared by project-proxy, fetch-neon-schema and mysql-proxy: each logs its
// statement (and the row activity for writes) under `action`.
providers::RowsPage read_page(ProjectCall& call, const providers::RowsRequest& request,
                              const std::string& action);
boost::json::object insert_logged(ProjectCall& call, const std::string& table,
                                  const boost::json::object& values, const std::string& action);
boost::json::object update_logged(ProjectCall& call, const std::string& table,
                                  const boost::json::object& match,
                                  const boost::json::object& values, const std::string& action);
// The columns of a MySQL table as the MySQL pages read them: {name, type, nullable, isPrimaryKey,
// defaultValue, extra}.
boost::json::array mysql_columns(ProjectCall& call, const std::string& table,
                                 const std::string& action);

// The actions of each family; project_proxy.cpp builds the table from these, one line each.
void add_data_actions(ProjectActionTable& table);
void add_mongodb_actions(ProjectActionTable& table);
void add_storage_actions(ProjectActionTable& table);
void add_user360_actions(ProjectActionTable& table);
void add_logs_actions(ProjectActionTable& table);
void add_monitoring_actions(ProjectActionTable& table);
void add_edge_function_actions(ProjectActionTable& table);
void add_ai_actions(ProjectActionTable& table);

}  // namespace varnel::functions::proxy
