#pragma once
// The embedded store: one SQLite file in WAL mode, a small pool of connections (readers run
// side by side, writers queue on SQLite's own lock), each with its own cache of prepared
// statements.
#include <chrono>
#include <filesystem>
#include <memory>

#include "store/connection_pool.hpp"
#include "store/store.hpp"

namespace varnel::store {

class SqliteStore final : public Store {
 public:
  struct Options {
    int max_connections = 8;
    std::chrono::milliseconds busy_timeout{10000};   // wait for a writer before failing
    std::chrono::milliseconds checkout_wait{10000};  // wait for a free connection
  };

  // Opens (creating when missing, mode 0600) the database file. Throws StoreUnavailable when
  // the file cannot be opened.
  explicit SqliteStore(std::filesystem::path file);
  SqliteStore(std::filesystem::path file, Options options);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  Dialect dialect() const override { return Dialect::sqlite; }
  std::unique_ptr<Session> session() override;

  struct Connection;

 private:
  friend class SqliteSession;
  std::unique_ptr<Connection> open_connection();

  std::filesystem::path file_;
  Options options_;
  ConnectionPool<Connection> pool_;
};

}  // namespace varnel::store
