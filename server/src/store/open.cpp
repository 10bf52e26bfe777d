/*
 * Turns the database URL setting into a store. An empty URL selects a SQLite file in the data
 * folder, a postgres or postgresql scheme a PostgreSQL store, and a sqlite: prefix a SQLite file
 * at the named path.
 */
#include "store/open.hpp"

#include <stdexcept>
#include <system_error>

#include "store/postgres_store.hpp"
#include "store/sqlite_store.hpp"

namespace varnel::store {
namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::unique_ptr<Store> open_store(const std::string& database_url,
                                  const std::filesystem::path& data_dir) {
  if (database_url.empty()) {
    std::error_code ec;
    // The folder is created only when missing. Only a newly created folder has its permissions
    // replaced with owner read, write and execute.
    if (!std::filesystem::exists(data_dir, ec)) {
      std::filesystem::create_directories(data_dir, ec);
      if (ec) {
        throw StoreUnavailable("cannot create the data folder " + data_dir.string() + ": " +
                               ec.message());
      }
      std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
    }
    return std::make_unique<SqliteStore>(data_dir / "varnel.db");
  }
  if (starts_with(database_url, "postgres://") || starts_with(database_url, "postgresql://")) {
    return std::make_unique<PostgresStore>(database_url);
  }
  if (starts_with(database_url, "sqlite:")) {
    // substr(7) drops the seven characters of `sqlite:`, so `sqlite:/data/x.db` opens
    // `/data/x.db`, while `sqlite:` alone throws.
    const std::string path = database_url.substr(7);
    if (path.empty()) throw std::invalid_argument("the sqlite: database URL names no file");
    return std::make_unique<SqliteStore>(path);
  }
  throw std::invalid_argument(
      "unsupported database URL: use postgres://…, postgresql://…, sqlite:<file> or leave it "
      "empty");
}

}  // namespace varnel::store
