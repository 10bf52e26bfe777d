/*
 * Reads and writes rows of MySQL and MariaDB tables. Each operation first loads the table through
 * load_table, so column names from a request are checked against the catalogue and quoted before
 * they enter SQL, while values go in as bound parameters. rows() pages in a stable order with a
 * count that may fall back to the optimiser's estimate. insert_row, update_row and delete_row each
 * run in one transaction and read the affected row back.
 */
#include <algorithm>

#include "providers/identifiers.hpp"
#include "providers/mysql/provider_impl.hpp"
#include "providers/mysql/values.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

// The optimiser's row estimate for the table under `where`.
std::int64_t MysqlProvider::Impl::planner_rows(MysqlConnection& c, const MyTable& table,
                                               const std::string& where, const Params& params) {
  // `where` is either empty or starts with " WHERE ". The "rows" column of the plan is found by
  // name, and 0 is returned when it is absent or NULL.
  auto plan = c.query("EXPLAIN SELECT 1 FROM " + table.quoted() + where, params);
  for (std::size_t i = 0; i < plan.fields.size(); ++i) {
    if (plan.fields[i].name == "rows" && !plan.rows.empty() && plan.rows[0][i]) {
      return std::stoll(*plan.rows[0][i]);
    }
  }
  return 0;
}

boost::json::array MysqlProvider::Impl::rows_of(const MysqlResult& r) {
  boost::json::array rows;
  for (const auto& cells : r.rows) {
    boost::json::object o;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Values are keyed by field name, so a later field with the same name overwrites an earlier
      // one. SQL NULL becomes JSON null, and other text is typed by convert.
      o[r.fields[i].name] =
          cells[i] ? convert(r.fields[i], *cells[i]) : boost::json::value(nullptr);
    }
    rows.emplace_back(std::move(o));
  }
  return rows;
}

std::string MysqlProvider::Impl::match_clause(const MyTable& table,
                                              const boost::json::object& match, Params& params) {
  require_match(match);
  std::string where;
  for (const auto& [name, value] : match) {
    const MyColumn& col = table.require(name);
    if (!where.empty()) where += " AND ";
    // "= NULL" never matches, so a null match value becomes IS NULL. For example, {id: 5, note:
    // null} gives "`id` = ? AND `note` IS NULL" with one parameter, and the caller adds " WHERE ".
    if (value.is_null()) {
      where += quote_mysql_identifier(col.info.name) + " IS NULL";
    } else {
      params.push_back(bind_for(value));
      where += quote_mysql_identifier(col.info.name) + " = ?";
    }
  }
  return where;
}

std::uint64_t MysqlProvider::Impl::count_matches(MysqlConnection& c, const MyTable& table,
                                                 const std::string& where, const Params& params) {
  // The inner LIMIT 2 stops after a second row, so the answer is 0, 1 or 2, enough for require_one
  // without counting the whole table.
  auto n = c.query(
      "SELECT COUNT(*) FROM (SELECT 1 FROM " + table.quoted() + " WHERE " + where + " LIMIT 2) s",
      params);
  return std::stoull(n.rows.at(0).at(0).value_or("0"));
}

RowsPage MysqlProvider::rows(const RowsRequest& request) {
  const Paging paging = check_paging(request);
  return impl_->with_connection([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, request.table);
    Params params;
    std::string where;
    if (!request.search.empty()) {
      const std::string pattern = contains_pattern(request.search);
      // Under NO_BACKSLASH_ESCAPES the backslash is not the LIKE escape by default, so it is named
      // explicitly and the escapes from contains_pattern keep working. Otherwise it is already the
      // default.
      const char* escape = c.no_backslash_escapes ? " ESCAPE '\\'" : "";
      // The search terms are joined with OR. LOWER on both sides makes the match case-insensitive,
      // and CAST AS CHAR lets numbers and dates match as text.
      for (const auto* col : search_targets(table, request)) {
        where += where.empty() ? " WHERE " : " OR ";
        where += "LOWER(CAST(" + quote_mysql_identifier(col->info.name) +
                 " AS CHAR)) LIKE LOWER(?)" + escape;
        params.push_back(pattern);
      }
    }
    std::vector<std::string> order;
    if (!request.order_by.empty()) {
      const std::string q = quote_mysql_identifier(table.require(request.order_by).info.name);
      order.push_back(q + " IS NULL");  // NULLs last either way
      order.push_back(q + (paging.descending ? " DESC" : " ASC"));
    }
    // Primary-key columns are added as final tie-breakers, so rows with equal sort values keep one
    // order and pages neither overlap nor skip rows.
    bool has_key = false;
    for (const auto& col : table.columns) {
      if (col.info.primary_key) {
        order.push_back(quote_mysql_identifier(col.info.name));
        has_key = true;
      }
    }
    if (!has_key) {  // no key: every column, so equal rows are the only ties
      std::size_t used = 0;
      for (const auto& col : table.columns) {
        // At most the first 16 columns are used.
        if (used++ == 16) break;
        order.push_back(quote_mysql_identifier(col.info.name));
      }
    }
    std::string sql = "SELECT * FROM " + table.quoted() + where + order_by_clause(order);
    sql += " LIMIT " + std::to_string(paging.limit) + " OFFSET " + std::to_string(paging.offset);
    auto r = c.query(sql, params);
    RowsPage page;
    page.rows = Impl::rows_of(r);
    for (const auto& col : table.columns) page.columns.push_back(col.info.name);
    const auto got = static_cast<std::int64_t>(page.rows.size());
    if (!request.with_count || page_tells_total(paging, got)) {
      // The count is taken from the page itself: offset 40 with 7 rows gives 47.
      page.count = paging.offset + got;
      return page;
    }
    // A huge unfiltered table answers the optimiser's estimate without counting.
    if (where.empty()) {
      const std::int64_t estimate = impl_->planner_rows(c, table, where, params);
      // Only an unfiltered table uses the estimate, and only when it exceeds exact_count_max_rows.
      // Smaller tables are counted exactly.
      if (estimate > impl_->budget.exact_count_max_rows) {
        page.count = estimate_at_least(estimate, paging, got);
        page.count_is_estimate = true;
        return page;
      }
    }
    // The count gets its own time limit from budget.count: MariaDB takes seconds through SET
    // STATEMENT, and MySQL takes milliseconds through an optimizer hint.
    const std::string count_sql =
        c.mariadb ? "SET STATEMENT max_statement_time = " +
                        double_text(impl_->budget.count.count() / 1000.0) +
                        " FOR SELECT COUNT(*) FROM " + table.quoted() + where
                  : "SELECT /*+ MAX_EXECUTION_TIME(" + std::to_string(impl_->budget.count.count()) +
                        ") */ COUNT(*) FROM " + table.quoted() + where;
    try {
      auto n = c.query(count_sql, params);
      page.count = std::stoll(n.rows.at(0).at(0).value_or("0"));
    } catch (const ProviderError& e) {
      // Only a time-out on a connection that is still usable falls back to the estimate. Other
      // errors, and a lost link, propagate.
      if (e.kind() != ErrorKind::timeout || c.broken()) throw;
      page.count = estimate_at_least(impl_->planner_rows(c, table, where, params), paging, got);
      page.count_is_estimate = true;
    }
    return page;
  });
}

boost::json::object MysqlProvider::insert_row(std::string_view table_name,
                                              const boost::json::object& values) {
  return impl_->in_transaction([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    std::string names, marks;
    for (const auto& [name, value] : values) {
      const MyColumn& col = table.require(name);
      // A null for a generated column is left out, because such a column cannot be given a value.
      if (col.generated && value.is_null()) continue;
      params.push_back(bind_for(value));
      names += (names.empty() ? "" : ", ") + quote_mysql_identifier(col.info.name);
      marks += marks.empty() ? "?" : ", ?";
    }
    auto r = c.query("INSERT INTO " + table.quoted() + " (" + names + ") VALUES (" + marks + ")",
                     params);
    // Read the stored row back by its key when the key is known.
    boost::json::object key;
    bool complete = false;
    // The key is built per key column: an auto-increment column with no given value uses
    // insert_id, and otherwise the given value is used. If any key column has neither, or the
    // table has no key, the input is returned as given. For example, inserting {name: "a"} with
    // insert_id 42 reads back by {id: "42"}.
    for (const auto& col : table.columns) {
      if (!col.info.primary_key) continue;
      complete = true;
      if (col.auto_increment && r.insert_id != 0 &&
          (!values.contains(col.info.name) || values.at(col.info.name).is_null())) {
        key[col.info.name] = std::to_string(r.insert_id);
      } else if (auto* v = values.if_contains(col.info.name); v && !v->is_null()) {
        key[col.info.name] = *v;
      } else {
        complete = false;
        break;
      }
    }
    if (!complete) return values;
    Params key_params;
    const std::string where = Impl::match_clause(table, key, key_params);
    auto row =
        c.query("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT 1", key_params);
    auto rows = Impl::rows_of(row);
    return rows.empty() ? values : rows[0].as_object();
  });
}

boost::json::object MysqlProvider::update_row(std::string_view table_name,
                                              const boost::json::object& match,
                                              const boost::json::object& values) {
  return impl_->in_transaction([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    std::string set;
    // Only fields already in the match are replaced, so match {id: 1} with values {id: 2} finds
    // the row afterwards by {id: 2}.
    boost::json::object after = match;  // how to find the row once changed
    for (const auto& [name, value] : values) {
      const MyColumn& col = table.require(name);
      // Generated columns are skipped, so values naming only generated columns end in
      // nothing_to_update.
      if (col.generated) continue;
      params.push_back(bind_for(value));
      set += (set.empty() ? "" : ", ") + quote_mysql_identifier(col.info.name) + " = ?";
      if (after.contains(name)) after[name] = value;
    }
    if (set.empty()) throw nothing_to_update();
    Params key_params;
    const std::string where = Impl::match_clause(table, match, key_params);
    // The count runs before the UPDATE, so several matches are refused without touching any row.
    require_one(impl_->count_matches(c, table, where, key_params), match, "changed");
    // The key parameters follow the SET parameters, matching the placeholder order in "SET … WHERE
    // …".
    params.insert(params.end(), key_params.begin(), key_params.end());
    auto r = c.query("UPDATE " + table.quoted() + " SET " + set + " WHERE " + where, params);
    // With CLIENT_FOUND_ROWS, affected counts matched rows, so setting a value it already holds
    // still gives 1.
    require_one(r.affected, match, "changed");  // throwing rolls back
    Params after_params;
    const std::string after_where = Impl::match_clause(table, after, after_params);
    auto row = c.query("SELECT * FROM " + table.quoted() + " WHERE " + after_where + " LIMIT 1",
                       after_params);
    auto rows = Impl::rows_of(row);
    return rows.empty() ? boost::json::object{} : rows[0].as_object();
  });
}

boost::json::object MysqlProvider::delete_row(std::string_view table_name,
                                              const boost::json::object& match) {
  return impl_->in_transaction([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    const std::string where = Impl::match_clause(table, match, params);
    // The row is read before deleting so it can be returned. LIMIT 2 is enough for require_one to
    // tell one row from several.
    auto found =
        c.query("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT 2", params);
    require_one(found.rows.size(), match, "deleted");
    auto r = c.query("DELETE FROM " + table.quoted() + " WHERE " + where, params);
    require_one(r.affected, match, "deleted");
    return Impl::rows_of(found)[0].as_object();
  });
}

boost::json::array MysqlProvider::find_rows(std::string_view table_name,
                                            const boost::json::object& match, std::int64_t limit) {
  return impl_->with_connection([&](MysqlConnection& c) {
    MyTable table = impl_->load_table(c, table_name);
    Params params;
    const std::string where = Impl::match_clause(table, match, params);
    // The limit is clamped to between 1 and kMaxPageRows, so 0 or a negative value reads one row.
    auto r = c.query("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT " +
                         std::to_string(std::clamp<std::int64_t>(limit, 1, kMaxPageRows)),
                     params);
    return Impl::rows_of(r);
  });
}

}  // namespace varnel::providers
