// `mysql-proxy`: the MySQL pages of the table browser and the wizard's connection checks.
//
// Row actions never use a password from the request. The project is the caller's own: named by
// `project_id`, or else the caller's MySQL project stored with the same host, port, user and
// database; its password comes from the vault. So the function cannot be pointed at a server
// the caller has not added as a project.
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/kind.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

proxy::ProjectCall mysql_call(Context& context, const json::object& body) {
  std::optional<proxy::Project> project;
  if (!core::text_field(body, "project_id").empty()) {
    project = proxy::owned_project(context, body);
  } else {
    providers::MysqlConfig given;
    try {
      given = providers::mysql_config_from_fields(body);
    } catch (const providers::ProviderError& e) {
      throw proxy::api_error(e);
    }
    project =
        proxy::owned_mysql_project(context, given.host, given.port, given.user, given.database);
    if (!project) throw ApiError(403, "This MySQL server is not one of your projects.");
  }
  if (providers::parse_kind(project->db_provider) != providers::Kind::mysql)
    throw ApiError(400, "This is not a MySQL project.");
  return proxy::ProjectCall(context, body, std::move(*project));
}

std::string table_of(const json::object& body) {
  std::string table = core::text_field(body, "table");
  if (table.empty()) throw ApiError(400, "table is required");
  return table;
}

json::value table_info(Context& context, const json::object& body) {
  proxy::ProjectCall call = mysql_call(context, body);
  const std::string table = table_of(body);
  return json::object{{"columns", proxy::mysql_columns(call, table, "get_table_info")}};
}

json::value rows(Context& context, const json::object& body) {
  proxy::ProjectCall call = mysql_call(context, body);
  providers::RowsPage page = proxy::read_page(call, proxy::rows_request(body), "get_rows");
  json::object answer{{"rows", std::move(page.rows)}, {"total", page.count}};
  if (page.count_is_estimate) answer["count_is_estimate"] = true;
  return answer;
}

json::value insert(Context& context, const json::object& body) {
  proxy::ProjectCall call = mysql_call(context, body);
  const std::string table = table_of(body);
  json::object row =
      proxy::insert_logged(call, table, proxy::object_field(body, "row"), "insert_row");
  return json::object{{"success", true}, {"row", std::move(row)}};
}

json::value update(Context& context, const json::object& body) {
  proxy::ProjectCall call = mysql_call(context, body);
  const std::string table = table_of(body);
  const json::object& where = proxy::object_field(body, "where");
  if (where.size() != 1) throw ApiError(400, "where must name exactly one column");
  json::object row =
      proxy::update_logged(call, table, where, proxy::object_field(body, "update"), "update_row");
  return json::object{{"success", true}, {"affected_rows", 1}, {"row", std::move(row)}};
}

// The wizard's checks: the details in the body are the ones being tried.
std::unique_ptr<providers::Provider> open_given(Context& context, const json::object& body,
                                                bool without_database) {
  auto config = providers::mysql_config_from_fields(body);
  if (config.host.empty() || config.user.empty()) {
    throw providers::ProviderError(providers::ErrorKind::invalid_request,
                                   "Host and user are required");
  }
  if (without_database) config.database.clear();
  return context.runtime.providers.open(config, "");
}

json::value mysql_proxy(Context& context, const json::object& body) {
  const std::string action = core::text_field(body, "action");
  if (action == "test_connection") {
    return proxy::connection_check([&] { return open_given(context, body, false); });
  }
  if (action == "get_databases") {
    return proxy::database_listing([&] { return open_given(context, body, true); });
  }
  if (action == "get_table_info") return table_info(context, body);
  if (action == "get_rows") return rows(context, body);
  if (action == "insert_row") return insert(context, body);
  if (action == "update_row") return update(context, body);
  proxy::unknown_action(action);
}

}  // namespace

void register_mysql_proxy(Registry& registry) { registry.add("mysql-proxy", mysql_proxy); }

}  // namespace varnel::functions
