#pragma once
// Registration entry points of the function families; register_all() calls each once.
#include "functions/registry.hpp"

namespace varnel::functions {

void register_ping(Registry& registry);
void register_projects(Registry& registry);

}  // namespace varnel::functions
