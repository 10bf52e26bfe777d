// `project-proxy`: one function, many actions. The envelope checks the caller's project once and
// hands the call to the action's handler; each family adds its actions with one line below.
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/explorer/sync_jobs.hpp"
#include "functions/operations/notification_sync.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/schema/schema_actions.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;

const proxy::ProjectActionTable& actions() {
  static const proxy::ProjectActionTable table = [] {
    proxy::ProjectActionTable t;
    proxy::add_data_actions(t);
    proxy::add_mongodb_actions(t);
    proxy::add_storage_actions(t);
    proxy::add_user360_actions(t);
    proxy::add_notification_actions(t);
    proxy::add_logs_actions(t);
    proxy::add_monitoring_actions(t);
    proxy::add_search_actions(t);
    proxy::add_sync_actions(t);
    proxy::add_edge_function_actions(t);
    proxy::add_ai_actions(t);
    proxy::add_schema_actions(t);
    return t;
  }();
  return table;
}

json::value project_proxy(Context& context, const json::object& body) {
  const std::string action = core::text_field(body, "action");
  // The project comes first: nobody learns which actions exist for a project they cannot see.
  proxy::ProjectCall call(context, body, proxy::owned_project(context, body));
  const auto it = actions().find(action);
  if (it == actions().end()) proxy::unknown_action(action);
  return it->second(call);
}

}  // namespace

void register_project_proxy(Registry& registry) { registry.add("project-proxy", project_proxy); }

}  // namespace varnel::functions
