/*
 * Declares one registration function per family of server functions; each adds its handlers to the
 * Registry under their request names.
 */
#pragma once
// Registration entry points of the function families; register_all() calls each once.
#include "functions/registry.hpp"

namespace varnel::functions {

void register_ping(Registry& registry);
void register_projects(Registry& registry);
void register_auth_codes(Registry& registry);
void register_google_auth(Registry& registry);
// Adds the "upload-onboarding-docs" handler.
void register_onboarding(Registry& registry);
void register_account_mail(Registry& registry);
// Adds the "restore-deleted-record" handler.
void register_deleted_records(Registry& registry);
void register_schema_sync(Registry& registry);
void register_project_proxy(Registry& registry);
void register_neon_schema(Registry& registry);
void register_mysql_proxy(Registry& registry);
void register_connection_checks(Registry& registry);
void register_safe_delete(Registry& registry);
void register_ai_row_generator(Registry& registry);
void register_project_notifications(Registry& registry);
void register_create_edge_function(Registry& registry);

}  // namespace varnel::functions
