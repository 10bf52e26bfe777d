#pragma once
// The Data Sync actions of `project-proxy` (sync_jobs.cpp).
#include "functions/projects/project_access.hpp"

namespace varnel::functions::proxy {

// `sync-jobs-list` and `sync-jobs-upsert`.
void add_sync_actions(ProjectActionTable& table);

}  // namespace varnel::functions::proxy
