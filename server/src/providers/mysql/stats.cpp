/*
 * Reads summary figures for the current database in one aggregate query over
 * information_schema.TABLES. These are the counts of base tables and views, data plus index bytes,
 * the database name and the server version. An aggregate always yields exactly one row, so at(0)
 * holds even with no tables, and COALESCE turns an empty sum into 0 for stoll.
 */
#include "providers/mysql/provider_impl.hpp"

namespace varnel::providers {

Stats MysqlProvider::stats() {
  return impl_->with_connection([&](MysqlConnection& c) {
    auto r = c.query(
        "SELECT COALESCE(SUM(TABLE_TYPE <> 'VIEW'), 0), COALESCE(SUM(TABLE_TYPE = 'VIEW'), 0), "
        "COALESCE(SUM(DATA_LENGTH + INDEX_LENGTH), 0), DATABASE(), VERSION() "
        "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()",
        {});
    const auto& row = r.rows.at(0);
    Stats s;
    s.table_count = std::stoll(row[0].value_or("0"));
    s.view_count = std::stoll(row[1].value_or("0"));
    s.size_bytes = std::stoll(row[2].value_or("0"));
    s.database = row[3].value_or("");
    s.server_version = row[4].value_or("");
    return s;
  });
}

}  // namespace varnel::providers
