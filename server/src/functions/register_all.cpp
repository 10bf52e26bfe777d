/*
 * Fills one Registry with every server function family, one call per family. Registry::add throws
 * std::logic_error on a name it already holds, so register_all runs once per Registry, and two
 * families can never share a function name: whichever registers second stops the registration.
 */
#include "functions/builtin.hpp"
#include "functions/explorer/create_table.hpp"

namespace varnel::functions {

// One line per function family.
void register_all(Registry& registry) {
  register_ping(registry);
  register_projects(registry);
  register_auth_codes(registry);
  register_google_auth(registry);
  register_onboarding(registry);
  register_account_mail(registry);
  register_deleted_records(registry);
  register_schema_sync(registry);
  register_project_proxy(registry);
  register_neon_schema(registry);
  register_mysql_proxy(registry);
  register_connection_checks(registry);
  register_safe_delete(registry);
  register_project_notifications(registry);
  register_ai_row_generator(registry);
  register_workspace_health(registry);
  register_keep_alive_settings(registry);
  register_create_table(registry);
  register_create_edge_function(registry);
}

}  // namespace varnel::functions
