#include <algorithm>

#include "providers/identifiers.hpp"
#include "providers/postgres/provider_impl.hpp"
#include "providers/values.hpp"

namespace varnel::providers {

std::string PostgresProvider::Impl::estimate_sql(const PgTable& table, const std::string& where) {
  return "EXPLAIN (FORMAT JSON) SELECT 1 FROM " + table.quoted() + where;
}

// The row figure of an EXPLAIN (FORMAT JSON) answer.
std::int64_t PostgresProvider::Impl::plan_rows(const PGresult* plan) {
  boost::system::error_code ec;
  auto json = boost::json::parse(cell(plan, 0, 0), ec);
  if (ec || !json.is_array() || json.get_array().empty()) return 0;
  const auto* p = json.get_array()[0].as_object().if_contains("Plan");
  const auto* rows = p ? p->as_object().if_contains("Plan Rows") : nullptr;
  if (!rows) return 0;
  return rows->is_double() ? static_cast<std::int64_t>(rows->get_double())
                           : rows->to_number<std::int64_t>();
}

RowsPage PostgresProvider::rows(const RowsRequest& request) {
  const Paging paging = check_paging(request);
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, request.table);
    Params params;
    std::string where;
    if (!request.search.empty()) {
      params.emplace_back(contains_pattern(request.search));
      for (const auto* col : search_targets(table, request)) {
        where += where.empty() ? " WHERE " : " OR ";
        where += quote_pg_identifier(col->info.name) + "::text ILIKE $1";
      }
    }
    // A stable order: the requested column, then the primary key (or the row's physical
    // position), so that a page read twice holds the same rows.
    std::vector<std::string> order;
    if (!request.order_by.empty()) {
      order.push_back(quote_pg_identifier(table.require(request.order_by).info.name) +
                      (paging.descending ? " DESC" : " ASC") + " NULLS LAST");
    }
    for (const auto& col : table.columns) {
      if (col.info.primary_key) order.push_back(quote_pg_identifier(col.info.name) + " ASC");
    }
    const bool has_key = std::any_of(table.columns.begin(), table.columns.end(),
                                     [](const PgColumn& col) { return col.info.primary_key; });
    if (!has_key) {
      if (table.relkind == 'r' || table.relkind == 'm') {
        order.emplace_back("ctid");
      } else if (request.order_by.empty()) {
        for (const auto& col : table.columns) {
          if (col.orderable) {
            order.push_back(quote_pg_identifier(col.info.name) + " ASC");
            break;
          }
        }
      }
    }
    std::string sql = "SELECT * FROM " + table.quoted() + where + order_by_clause(order);
    Params page_params = params;
    page_params.emplace_back(std::to_string(paging.limit));
    page_params.emplace_back(std::to_string(paging.offset));
    sql += " LIMIT $" + std::to_string(page_params.size() - 1) + " OFFSET $" +
           std::to_string(page_params.size());
    // A huge unfiltered table is not counted: its estimate travels with the page.
    const bool estimate_only =
        request.with_count && where.empty() && (table.relkind == 'r' || table.relkind == 'm') &&
        table.catalog_rows > static_cast<double>(impl_->budget.exact_count_max_rows);
    std::vector<PgConnection::Statement> reads = {{sql, page_params}};
    if (estimate_only) reads.push_back({Impl::estimate_sql(table, where), params});
    auto answers = c.pipeline(reads, impl_->budget.statement);

    RowsPage page;
    page.rows = impl_->rows_of(c, answers.front().get());
    for (const auto& col : table.columns) page.columns.push_back(col.info.name);
    const auto got = static_cast<std::int64_t>(page.rows.size());
    if (!request.with_count) {
      page.count = paging.offset + got;
    } else if (page_tells_total(paging, got)) {
      page.count = paging.offset + got;
    } else if (estimate_only) {
      page.count = estimate_at_least(Impl::plan_rows(answers.back().get()), paging, got);
      page.count_is_estimate = true;
    } else {
      // The exact count gets a shorter limit of its own; after it the planner's estimate.
      try {
        auto n = c.pipeline({{"SAVEPOINT varnel_count", {}},
                             {"SELECT set_config('statement_timeout', $1, true)",
                              {sql_number(impl_->budget.count.count())}},
                             {"SELECT count(*) FROM " + table.quoted() + where, params}},
                            impl_->budget.count);
        page.count = int_cell(n.back().get(), 0, 0);
      } catch (const ProviderError& e) {
        if (e.kind() != ErrorKind::timeout || c.broken()) throw;
        auto plan = c.pipeline({{"ROLLBACK TO SAVEPOINT varnel_count", {}},
                                {Impl::estimate_sql(table, where), params}},
                               impl_->budget.statement);
        page.count = estimate_at_least(Impl::plan_rows(plan.back().get()), paging, got);
        page.count_is_estimate = true;
      }
    }
    c.send_and_forget("ROLLBACK");  // read only: nothing to wait for
    return page;
  });
}

boost::json::object PostgresProvider::insert_row(std::string_view table_name,
                                                 const boost::json::object& values) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    std::string names, placeholders;
    for (const auto& [name, value] : values) {
      const PgColumn& col = table.require(name);
      if (col.generated_always && value.is_null()) continue;  // the database fills it
      params.push_back(Impl::bind_for(col, value));
      names += (names.empty() ? "" : ", ") + quote_pg_identifier(col.info.name);
      placeholders += (placeholders.empty() ? "$" : ", $") + std::to_string(params.size()) +
                      "::" + col.cast_type;
    }
    std::string sql =
        "INSERT INTO " + table.quoted() +
        (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + placeholders + ")") +
        " RETURNING *";
    auto done = c.pipeline({{sql, params}, {"COMMIT", {}}}, impl_->budget.statement);
    auto rows = impl_->rows_of(c, done.front().get());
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
      if (col.generated_always) continue;  // cannot be written
      params.push_back(Impl::bind_for(col, value));
      set += (set.empty() ? "" : ", ") + quote_pg_identifier(col.info.name) + " = $" +
             std::to_string(params.size()) + "::" + col.cast_type;
    }
    if (set.empty()) throw nothing_to_update();
    Params key_params;
    const std::string probe_where = impl_->match_clause(table, match, key_params);
    auto n = c.exec("SELECT count(*) FROM (SELECT 1 FROM " + table.quoted() + " WHERE " +
                        probe_where + " LIMIT 2) s",
                    key_params, impl_->budget.statement);
    require_one(int_cell(n.get(), 0, 0), match, "changed");
    const std::string where = impl_->match_clause(table, match, params);
    auto r = c.exec("UPDATE " + table.quoted() + " SET " + set + " WHERE " + where + " RETURNING *",
                    params, impl_->budget.statement);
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
    require_one(int_cell(n.get(), 0, 0), match, "deleted");
    auto r = c.exec("DELETE FROM " + table.quoted() + " WHERE " + where + " RETURNING *", params,
                    impl_->budget.statement);
    require_one(PQntuples(r.get()), match, "deleted");
    c.exec_simple("COMMIT", impl_->budget.statement);
    return impl_->rows_of(c, r.get())[0].as_object();
  });
}

boost::json::array PostgresProvider::find_rows(std::string_view table_name,
                                               const boost::json::object& match,
                                               std::int64_t limit) {
  return impl_->with_connection([&](PgConnection& c) {
    PgTable table = impl_->begin_with_table(c, table_name);
    Params params;
    const std::string where = impl_->match_clause(table, match, params);
    params.emplace_back(std::to_string(std::clamp<std::int64_t>(limit, 1, kMaxPageRows)));
    auto r = c.exec("SELECT * FROM " + table.quoted() + " WHERE " + where + " LIMIT $" +
                        std::to_string(params.size()),
                    params, impl_->budget.statement);
    auto rows = impl_->rows_of(c, r.get());
    c.send_and_forget("ROLLBACK");
    return rows;
  });
}

}  // namespace varnel::providers
