#pragma once
// Versioned schema changes. Each module contributes an ordered list; the runner applies, in order,
// every migration whose name is not yet recorded in the table `schema_migrations`, each in its own
// transaction, and records it. Names never change once released.
#include <string>
#include <vector>

#include "store/store.hpp"

namespace varnel::store {

struct Migration {
  std::string name;          // unique and stable, e.g. "0001_core_tables"
  std::string sqlite_sql;    // one or more statements separated by ';'
  std::string postgres_sql;  // the same change for PostgreSQL
};

// Applies the pending migrations of `migrations` (in order) and returns how many it applied.
int migrate(Store& store, const std::vector<Migration>& migrations);

}  // namespace varnel::store
