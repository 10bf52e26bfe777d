#pragma once
// The kinds' names as people read them in answers and notifications.
#include <string_view>

#include "providers/kind.hpp"

namespace varnel::providers {

// "Supabase", "Neon", "PostgreSQL", "Firebase", "MongoDB" or "MySQL".
std::string_view display_label(Kind kind);

}  // namespace varnel::providers
