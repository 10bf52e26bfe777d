#pragma once
// The application's tables (everything except the accounts, which the auth module migrates
// first). Released migrations are never edited: a change is a new migration at the end.
#include <vector>

#include "store/migrations.hpp"

namespace varnel::store {

const std::vector<Migration>& app_migrations();

}  // namespace varnel::store
