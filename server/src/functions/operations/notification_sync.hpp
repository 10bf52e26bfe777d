#pragma once
// `project-proxy` · `sync-insert-notifications` (notification_sync.cpp).
#include "functions/projects/project_access.hpp"

namespace varnel::functions::proxy {

void add_notification_actions(ProjectActionTable& table);

}  // namespace varnel::functions::proxy
