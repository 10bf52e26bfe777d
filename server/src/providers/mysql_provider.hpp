#pragma once
// MySQL and MariaDB through libmariadb.
#include <memory>
#include <string>
#include <vector>

#include "providers/config.hpp"
#include "providers/network_guard.hpp"
#include "providers/pool.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

class MysqlConnection;  // one libmariadb connection (mysql/connection.hpp)
template <>
void ConnDeleter<MysqlConnection>::operator()(MysqlConnection* conn) const;
using MysqlPool = ConnectionPool<MysqlConnection>;

class MysqlProvider final : public Provider {
 public:
  MysqlProvider(MysqlConfig config, MysqlPool& pool, std::string pool_key, NetworkPolicy policy,
                TimeBudget budget);
  ~MysqlProvider() override;

  Engine engine() const override { return Engine::mysql; }
  ConnectionCheck test_connection() override;
  std::vector<std::string> list_databases() override;  // without the system databases
  std::vector<TableInfo> list_tables() override;
  std::vector<ColumnInfo> columns(std::string_view table) override;
  RowsPage rows(const RowsRequest& request) override;
  boost::json::object insert_row(std::string_view table,
                                 const boost::json::object& values) override;
  boost::json::object update_row(std::string_view table, const boost::json::object& match,
                                 const boost::json::object& values) override;
  boost::json::object delete_row(std::string_view table, const boost::json::object& match) override;
  // Several statements are allowed; the answer is the last result, with `results` for each.
  boost::json::object run_sql(std::string_view text) override;
  Stats stats() override;

  std::vector<ForeignKey> foreign_keys() override;

  // Text written in this program, never request text (a catalogue query): every row, without
  // run_sql's row cap and session reset.
  boost::json::array read_fixed(std::string_view sql);

  // The rows whose columns equal `match` (the same rules as the writes), at most `limit`.
  boost::json::array find_rows(std::string_view table, const boost::json::object& match,
                               std::int64_t limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::providers
