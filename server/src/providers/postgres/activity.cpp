/*
 * Reads per-table insert, update and delete counts from pg_stat_user_tables over a pooled
 * connection, optionally narrowed to one schema through a bound parameter, and returns one entry
 * per row.
 */
#include "providers/postgres/provider_impl.hpp"

namespace varnel::providers {

std::vector<TableActivity> PostgresProvider::table_activity(std::string_view only_schema) {
  return impl_->with_connection([&](PgConnection& c) {
    Params params;
    std::string sql =
        "SELECT schemaname, relname, n_tup_ins, n_tup_upd, n_tup_del FROM "
        "pg_catalog.pg_stat_user_tables";
    if (!only_schema.empty()) {
      sql += " WHERE schemaname = $1";
      params.emplace_back(std::string(only_schema));
    }
    auto r = c.exec(sql, params, impl_->budget.statement);
    std::vector<TableActivity> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      const std::string schema = PQgetvalue(r.get(), row, 0);
      const std::string name = PQgetvalue(r.get(), row, 1);
      // Tables in "public" keep their bare name, others become "schema.name" (orders in sales
      // gives "sales.orders"); a null count reads as 0.
      out.push_back({schema == "public" ? name : schema + "." + name, int_cell(r.get(), row, 2),
                     int_cell(r.get(), row, 3), int_cell(r.get(), row, 4)});
    }
    return out;
  });
}

}  // namespace varnel::providers
