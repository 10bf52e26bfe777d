/*
 * Inserts, updates or deletes one row of a table, each on a pooled connection in its own
 * transaction, which begin_with_table opens in the same round trip as the catalogue read. Values
 * are checked against the table's columns and bound as text cast to each column's type. Rows come
 * back through RETURNING and are converted by rows_of. Update and delete first count matches, at
 * most two, and refuse anything but exactly one; a throw leaves the open transaction to
 * with_connection's reset.
 */
#include <algorithm>

#include "providers/identifiers.hpp"
#include "providers/postgres/provider_impl.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

boost::json::object PostgresProvider::insert_row(std::string_view table_name,
                                                 const boost::json::object& values) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    std::string names, placeholders;
    for (const auto& [name, value] : values) {
      const PgColumn& col = table.require(name);
      // A null for a generated column is left out so the database fills it; a non-null value is
      // still sent.
      if (col.generated_always && value.is_null()) continue;  // the database fills it
      params.push_back(Impl::bind_for(col, value));
      names += (names.empty() ? "" : ", ") + quote_pg_identifier(col.info.name);
      placeholders += (placeholders.empty() ? "$" : ", $") + std::to_string(params.size()) +
                      "::" + col.cast_type;
    }
    // With no columns left to name, the insert uses DEFAULT VALUES.
    std::string sql =
        "INSERT INTO " + table.quoted() +
        (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + placeholders + ")") +
        " RETURNING *";
    // The insert and its COMMIT go out in one round trip.
    auto done = c.pipeline({{sql, params}, {"COMMIT", {}}}, impl_->budget.statement);
    auto rows = impl_->rows_of(c, done.front().get());
    // If RETURNING gave no row, an empty object is returned.
    return rows.empty() ? boost::json::object{} : rows[0].as_object();
  });
}

boost::json::object PostgresProvider::update_row(std::string_view table_name,
                                                 const boost::json::object& match,
                                                 const boost::json::object& values) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    std::string set;
    for (const auto& [name, value] : values) {
      const PgColumn& col = table.require(name);
      // Generated columns are skipped even when given a non-null value.
      if (col.generated_always) continue;  // cannot be written
      params.push_back(Impl::bind_for(col, value));
      set += (set.empty() ? "" : ", ") + quote_pg_identifier(col.info.name) + " = $" +
             std::to_string(params.size()) + "::" + col.cast_type;
    }
    // Refused when every given column was generated, or none was given.
    if (set.empty()) throw nothing_to_update();
    Params key_params;
    // The probe gets its own params because the SET values already hold $1 onward; the match
    // clause is built again onto params below so its placeholders number after them.
    const std::string probe_where = impl_->match_clause(table, match, key_params);
    // LIMIT 2 is enough to tell none, one or many without counting every match.
    auto n = c.exec("SELECT count(*) FROM (SELECT 1 FROM " + table.quoted() + " WHERE " +
                        probe_where + " LIMIT 2) s",
                    key_params, impl_->budget.statement);
    require_one(int_cell(n.get(), 0, 0), match, "changed");
    const std::string where = impl_->match_clause(table, match, params);
    auto r = c.exec("UPDATE " + table.quoted() + " SET " + set + " WHERE " + where + " RETURNING *",
                    params, impl_->budget.statement);
    // Checked again on the rows actually updated, in case they differ from what the probe saw.
    require_one(PQntuples(r.get()), match, "changed");  // throwing rolls back
    c.exec_simple("COMMIT", impl_->budget.statement);
    return impl_->rows_of(c, r.get())[0].as_object();
  });
}

boost::json::object PostgresProvider::delete_row(std::string_view table_name,
                                                 const boost::json::object& match) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    const std::string where = impl_->match_clause(table, match, params);
    auto n = c.exec(
        "SELECT count(*) FROM (SELECT 1 FROM " + table.quoted() + " WHERE " + where + " LIMIT 2) s",
        params, impl_->budget.statement);
    // Zero or two counted matches are refused here, before anything is deleted.
    require_one(int_cell(n.get(), 0, 0), match, "deleted");
    auto r = c.exec("DELETE FROM " + table.quoted() + " WHERE " + where + " RETURNING *", params,
                    impl_->budget.statement);
    require_one(PQntuples(r.get()), match, "deleted");
    // COMMIT runs only after both checks have passed.
    c.exec_simple("COMMIT", impl_->budget.statement);
    return impl_->rows_of(c, r.get())[0].as_object();
  });
}

}  // namespace varnel::providers
