/*
 * Holds what MysqlProvider's files share: the settings, the pool and its key, the network policy,
 * the time budget, and the helpers each operation combines. Operations run their SQL inside
 * with_connection, which borrows a pooled connection made by connect and checked with mysql_ping.
 * Writes wrap that in in_transaction.
 */
#pragma once
// The parts of MysqlProvider that its files share: settings, the pool, and the steps every
// operation is built from.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "providers/mysql/catalogue.hpp"
#include "providers/mysql/connection.hpp"
#include "providers/mysql_provider.hpp"

namespace varnel::providers {

struct MysqlProvider::Impl {
  MysqlConfig config;
  MysqlPool& pool;
  std::string key;
  NetworkPolicy policy;
  TimeBudget budget;

  std::vector<std::string> secrets() const {
    std::vector<std::string> out;
    // The password is the only secret, and an empty password adds none.
    if (!config.password.empty()) out.push_back(config.password);
    return out;
  }
  std::unique_ptr<MysqlConnection> connect(bool with_database = true) const;

  void setup_session(MysqlConnection& c) const;

  template <typename Body>
  auto with_connection(Body&& body) {
    auto lease = pool.borrow(
        key, [this] { return connect(); },
        [](MysqlConnection& c) { return mysql_ping(c.raw()) == 0; });
    // When the body throws, the connection is rolled back before it returns to the pool. A broken
    // link or a failed ROLLBACK discards it instead, so no dead or half-finished transaction is
    // handed out again.
    try {
      return body(*lease);
    } catch (...) {
      if (!lease->reset_for_reuse()) lease.discard();
      throw;
    }
  }

  template <typename Body>
  auto in_transaction(Body&& body) {
    return with_connection([&](MysqlConnection& c) {
      c.exec("START TRANSACTION");
      // A throw in the body skips COMMIT, and the ROLLBACK in with_connection then undoes the
      // whole transaction.
      auto result = body(c);
      c.exec("COMMIT");
      return result;
    });
  }

  MyTable load_table(MysqlConnection& c, std::string_view name);

  static boost::json::array rows_of(const MysqlResult& r);

  static std::string match_clause(const MyTable& table, const boost::json::object& match,
                                  Params& params);

  std::uint64_t count_matches(MysqlConnection& c, const MyTable& table, const std::string& where,
                              const Params& params);

  // The optimiser's row estimate for the table under `where`.
  static std::int64_t planner_rows(MysqlConnection& c, const MyTable& table,
                                   const std::string& where, const Params& params);
};

}  // namespace varnel::providers
