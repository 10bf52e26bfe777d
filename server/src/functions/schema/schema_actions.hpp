#pragma once
// The schema family's project-proxy actions: schema-graph, schema-diff-ddl, schema-diff-apply.
#include "functions/projects/project_access.hpp"

namespace varnel::functions::proxy {

void add_schema_actions(ProjectActionTable& table);

}  // namespace varnel::functions::proxy
