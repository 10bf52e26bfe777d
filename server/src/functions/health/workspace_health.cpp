// workspace-health-proxy: one project's health figures for the health pages, which grade them
// and store the snapshot themselves.
#include <boost/json.hpp>

#include "functions/builtin.hpp"
#include "functions/health/health_measurement.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;

json::value workspace_health(Context& context, const json::object& body) {
  const proxy::Project project = proxy::owned_project(context, body);
  const auto* force = body.if_contains("force_refresh");
  const bool force_refresh = force != nullptr && force->is_bool() && force->get_bool();
  auto outcome = context.runtime.health_measurements.get(
      project.id, force_refresh, [&] { return health::measure_project(context, project); });
  outcome.metrics["cache_hit"] = outcome.shared;
  return std::move(outcome.metrics);
}

}  // namespace

void register_workspace_health(Registry& registry) {
  registry.add("workspace-health-proxy", workspace_health);
}

}  // namespace varnel::functions
