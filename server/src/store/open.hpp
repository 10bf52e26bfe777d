#pragma once
// Chooses the store from the database URL setting.
#include <filesystem>
#include <memory>
#include <string>

#include "store/store.hpp"

namespace varnel::store {

// Empty URL: the SQLite file `<data_dir>/varnel.db` (the folder is created when missing).
// "postgres://…" or "postgresql://…": a pooled PostgreSQL store. "sqlite:<path>": a SQLite file
// at that path. Throws std::invalid_argument for any other scheme (the URL itself is not
// repeated in the message, as it may hold a password) and StoreUnavailable when the store
// cannot be reached.
std::unique_ptr<Store> open_store(const std::string& database_url,
                                  const std::filesystem::path& data_dir);

}  // namespace varnel::store
