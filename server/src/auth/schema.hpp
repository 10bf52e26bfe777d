#pragma once
// The accounts module's own tables. They are backend-internal: the table API never exposes them.
// Times are stored as milliseconds since the epoch (BIGINT) in both dialects, so expiry checks
// are plain integer comparisons with a bound value.
#include <vector>

#include "store/migrations.hpp"

namespace varnel::auth {

// Apply before store::app_migrations() (the profile row written at sign-up lives there).
const std::vector<store::Migration>& migrations();

}  // namespace varnel::auth
