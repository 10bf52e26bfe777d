#pragma once
// `project-create-table` (create_table.cpp).
#include "functions/registry.hpp"

namespace varnel::functions {

void register_create_table(Registry& registry);

}  // namespace varnel::functions
