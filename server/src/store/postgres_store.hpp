#pragma once
// The shared store: a pool of libpq connections with a maximum size. Connections are opened on
// demand, checked before reuse after a quiet spell, and replaced when the server went away.
// Each connection keeps its own cache of prepared statements. Sessions run in UTC, so
// `timestamptz` cells come back in the same text form as SQLite's (see values.hpp).
#include <chrono>
#include <memory>
#include <string>

#include "store/connection_pool.hpp"
#include "store/store.hpp"

namespace varnel::store {

class PostgresStore final : public Store {
 public:
  struct Options {
    int max_connections = 16;
    std::chrono::seconds connect_timeout{10};
    std::chrono::milliseconds checkout_wait{10000};
    // A connection idle this long is pinged before it is handed out again.
    std::chrono::seconds validate_after{30};
    // Per statement; 0 turns it off.
    std::chrono::milliseconds statement_timeout{25000};
  };

  // Connects once to check the URL; throws StoreUnavailable when the server cannot be reached.
  explicit PostgresStore(std::string url);
  PostgresStore(std::string url, Options options);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  Dialect dialect() const override { return Dialect::postgres; }
  std::unique_ptr<Session> session() override;

  struct Connection;

 private:
  friend class PostgresSession;
  std::unique_ptr<Connection> connect();

  std::string url_;
  Options options_;
  ConnectionPool<Connection> pool_;
};

}  // namespace varnel::store
