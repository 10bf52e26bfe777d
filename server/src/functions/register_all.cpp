#include "functions/builtin.hpp"

namespace varnel::functions {

// One line per function family.
void register_all(Registry& registry) {
  register_ping(registry);
  register_projects(registry);
}

}  // namespace varnel::functions
