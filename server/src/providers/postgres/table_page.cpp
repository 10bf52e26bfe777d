// A page of a table's rows with its count. A table the connection has read before takes one
// round trip: the transaction, its settings, the table's catalogue version, the page and the
// estimate go out together, and the page is used only when the version is still current.
#include <algorithm>
#include <optional>

#include "providers/identifiers.hpp"
#include "providers/postgres/provider_impl.hpp"
#include "providers/values.hpp"

namespace varnel::providers {
namespace {

using Statements = std::vector<PgConnection::Statement>;

// The page query and its parameters. where and where_params are kept apart so the count and the
// estimate can reuse the filter without LIMIT and OFFSET.
struct PagePlan {
  std::string sql;
  Params page_params;
  std::string where;
  Params where_params;  // the search pattern, shared by the count and the estimate
};

// Builds the page SQL from a table description. require throws ProviderError for an unknown order
// column; read_cached_page relies on that to fall back to a fresh catalogue read.
PagePlan plan_page(const PgTable& table, const RowsRequest& request, const Paging& paging) {
  PagePlan plan;
  if (!request.search.empty()) {
    // The pattern is the only filter parameter, $1, so every column tests the same value: columns
    // a and b give ' WHERE "a"::text ILIKE $1 OR "b"::text ILIKE $1'.
    plan.where_params.emplace_back(contains_pattern(request.search));
    for (const auto* col : search_targets(table, request)) {
      plan.where += plan.where.empty() ? " WHERE " : " OR ";
      plan.where += quote_pg_identifier(col->info.name) + "::text ILIKE $1";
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
    // Each primary-key column in table order, always ascending, whatever paging.descending says.
    if (col.info.primary_key) order.push_back(quote_pg_identifier(col.info.name) + " ASC");
  }
  const bool has_key = std::any_of(table.columns.begin(), table.columns.end(),
                                   [](const PgColumn& col) { return col.info.primary_key; });
  if (!has_key) {
    // Only relkinds 'r' and 'm' get ctid as the tiebreak. Other relations without a key get the
    // first orderable column, and only when no order column was asked for.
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
  plan.sql = "SELECT * FROM " + table.quoted() + plan.where + order_by_clause(order);
  // LIMIT and OFFSET are numbered after the pattern: $2 and $3 with a search, $1 and $2 without
  // one.
  plan.page_params = plan.where_params;
  plan.page_params.emplace_back(std::to_string(paging.limit));
  plan.page_params.emplace_back(std::to_string(paging.offset));
  plan.sql += " LIMIT $" + std::to_string(plan.page_params.size() - 1) + " OFFSET $" +
              std::to_string(plan.page_params.size());
  return plan;
}

// A huge unfiltered table is not counted: its estimate travels with the page.
bool counts_by_estimate(const PgTable& table, const PagePlan& plan, const RowsRequest& request,
                        const TimeBudget& budget) {
  // The estimate is used only when a count is wanted, there is no filter, the relation is 'r' or
  // 'm', and reltuples exceeds exact_count_max_rows. A table never analyzed has -1 there, so it is
  // always counted exactly.
  return request.with_count && plan.where.empty() &&
         (table.relkind == 'r' || table.relkind == 'm') &&
         table.catalog_rows > static_cast<double>(budget.exact_count_max_rows);
}

}  // namespace

// The table, the page built from it and the answers: the page, then the estimate when sent.
struct PostgresProvider::Impl::PageRead {
  PgTable table;
  PagePlan plan;
  // When true, answers hold a second result, the EXPLAIN output, after the page.
  bool by_estimate = false;
  std::vector<PgResult> answers;
};

PgConnection::Statement PostgresProvider::Impl::page_estimate(const PageRead& read) {
  // The estimate uses only the filter parameters, since its SQL has no LIMIT or OFFSET.
  return {estimate_sql(read.table, read.plan.where), read.plan.where_params};
}

void PostgresProvider::Impl::append_page_reads(Statements& statements, const PageRead& read) {
  statements.push_back({read.plan.sql, read.plan.page_params});
  // The order matters: rows() reads the page from the front of answers and the estimate from the
  // back.
  if (read.by_estimate) statements.push_back(page_estimate(read));
}

std::optional<PostgresProvider::Impl::PageRead> PostgresProvider::Impl::read_cached_page(
    PgConnection& c, const RowsRequest& request, const Paging& paging) {
  // Entries are keyed by the name as requested, not by the resolved schema and table.
  CachedTable* cached = c.tables().find(request.table);
  if (cached == nullptr) return std::nullopt;
  // Works on a copy, so planning and the row figure can change without touching the cached entry
  // until the version is confirmed.
  PageRead read{cached->table, {}, false, {}};
  try {
    read.plan = plan_page(read.table, request, paging);
  } catch (const ProviderError&) {
    // Maybe a column added since: the fresh catalogue decides.
    c.tables().forget(request.table);
    return std::nullopt;
  }
  read.by_estimate = counts_by_estimate(read.table, read.plan, request, budget);
  // One pipeline holds BEGIN, the settings, the version check, the page and, when needed, the
  // estimate.
  Statements statements = begin_statements(Access::read_only);
  statements.push_back(version_statement(request.table));
  // Every statement before version_at belongs to the transaction's set-up.
  const std::size_t version_at = statements.size() - 1;
  append_page_reads(statements, read);

  // run_pipeline reports the index of the failed statement instead of throwing, so the version
  // check below can decide what a failure means.
  auto answers = c.run_pipeline(statements, budget.statement);
  if (answers.failed && *answers.failed < version_at) {
    throw c.error_of(answers.results[*answers.failed].get());  // the transaction's own set-up
  }
  const PGresult* version = answers.results[version_at].get();
  // A failed or changed version means the page was planned from a stale catalogue. The entry is
  // dropped and the transaction is rolled back, waiting for the reply, so the fresh read starts on
  // an idle connection.
  if (answers.failed == version_at || version_of(version) != cached->version) {
    c.tables().forget(request.table);
    c.exec_simple("ROLLBACK", budget.statement);
    return std::nullopt;
  }
  // The version is current, so a failure of the page itself is a real error.
  if (answers.failed) throw c.error_of(answers.results[*answers.failed].get());

  // The row estimate moves with ANALYZE, not with the version: the fresh one decides.
  read.table.catalog_rows = std::strtod(PQgetvalue(version, 0, 1), nullptr);
  cached->table.catalog_rows = read.table.catalog_rows;
  // The answers after the version result: the page, then the estimate if it was sent.
  for (std::size_t i = version_at + 1; i < answers.results.size(); ++i) {
    read.answers.push_back(std::move(answers.results[i]));
  }
  // Decides again with the fresh row figure. Crossing exact_count_max_rows upward costs one extra
  // round trip for the estimate; crossing it downward drops the estimate already received.
  const bool by_estimate = counts_by_estimate(read.table, read.plan, request, budget);
  if (by_estimate && !read.by_estimate) {
    read.answers.push_back(std::move(c.pipeline({page_estimate(read)}, budget.statement).front()));
  } else if (!by_estimate && read.by_estimate) {
    read.answers.pop_back();
  }
  read.by_estimate = by_estimate;
  return read;
}

PostgresProvider::Impl::PageRead PostgresProvider::Impl::read_fresh_page(PgConnection& c,
                                                                         const RowsRequest& request,
                                                                         const Paging& paging) {
  Statements statements = begin_statements(Access::read_only);
  statements.push_back(table_statement(request.table));
  auto answers = c.pipeline(statements, budget.statement);
  // The fresh entry is remembered before planning, so it stays cached even if plan_page throws
  // below.
  CachedTable fresh = table_of(answers.back().get(), request.table);
  c.tables().remember(request.table, fresh);

  PageRead read{std::move(fresh.table), {}, false, {}};
  read.plan = plan_page(read.table, request, paging);
  read.by_estimate = counts_by_estimate(read.table, read.plan, request, budget);
  Statements reads;
  append_page_reads(reads, read);
  // A second round trip inside the transaction opened above.
  read.answers = c.pipeline(reads, budget.statement);
  return read;
}

std::string PostgresProvider::Impl::estimate_sql(const PgTable& table, const std::string& where) {
  // SELECT 1 with the same filter, so the planner estimates exactly the rows the page query
  // filters.
  return "EXPLAIN (FORMAT JSON) SELECT 1 FROM " + table.quoted() + where;
}

// The row figure of an EXPLAIN (FORMAT JSON) answer.
std::int64_t PostgresProvider::Impl::plan_rows(const PGresult* plan) {
  // EXPLAIN JSON is an array holding one object whose "Plan" has "Plan Rows". Text that fails to
  // parse, an empty array or a missing key gives 0; a double such as 1.5e6 is truncated to
  // 1500000.
  boost::system::error_code ec;
  auto json = boost::json::parse(cell(plan, 0, 0), ec);
  if (ec || !json.is_array() || json.get_array().empty()) return 0;
  const auto* p = json.get_array()[0].as_object().if_contains("Plan");
  const auto* rows = p ? p->as_object().if_contains("Plan Rows") : nullptr;
  if (!rows) return 0;
  return rows->is_double() ? static_cast<std::int64_t>(rows->get_double())
                           : rows->to_number<std::int64_t>();
}

PostgresProvider::Impl::Count PostgresProvider::Impl::count_rows(PgConnection& c,
                                                                const PgTable& table,
                                                                const std::string& where,
                                                                const Params& params) {
  // The exact count gets a shorter limit of its own; after it the planner's estimate.
  try {
    // The savepoint confines a timeout of the count. Rolling back to it also undoes the local
    // statement_timeout set after it, so the estimate runs under the normal limit in the same
    // transaction.
    auto n = c.pipeline({{"SAVEPOINT varnel_count", {}},
                         {"SELECT set_config('statement_timeout', $1, true)",
                          {sql_number(budget.count.count())}},
                         {"SELECT count(*) FROM " + table.quoted() + where, params}},
                        budget.count);
    return {int_cell(n.back().get(), 0, 0), false};
  } catch (const ProviderError& e) {
    // Any other error passes on. So does a broken connection: after a client timeout, no further
    // statement can be sent.
    if (e.kind() != ErrorKind::timeout || c.broken()) throw;
    auto plan = c.pipeline(
        {{"ROLLBACK TO SAVEPOINT varnel_count", {}}, {estimate_sql(table, where), params}},
        budget.statement);
    // The second field marks the figure as an estimate.
    return {plan_rows(plan.back().get()), true};
  }
}

RowsPage PostgresProvider::rows(const RowsRequest& request) {
  const Paging paging = check_paging(request);
  return impl_->with_connection([&](PgConnection& c) {
    auto cached = impl_->read_cached_page(c, request, paging);
    // Cached path first; it returns nothing when the table is unknown or its version changed, and
    // then the catalogue is read again.
    Impl::PageRead read = cached ? std::move(*cached) : impl_->read_fresh_page(c, request, paging);
    const PgTable& table = read.table;
    const std::string& where = read.plan.where;
    const Params& params = read.plan.where_params;

    RowsPage page;
    page.rows = impl_->rows_of(c, read.answers.front().get());
    for (const auto& col : table.columns) page.columns.push_back(col.info.name);
    const auto got = static_cast<std::int64_t>(page.rows.size());
    // Without a count, the figure is just how far this page reaches: offset 200 and 37 rows give
    // 237.
    if (!request.with_count) {
      page.count = paging.offset + got;
    } else if (page_tells_total(paging, got)) {
      page.count = paging.offset + got;
    } else if (read.by_estimate) {
      page.count = estimate_at_least(Impl::plan_rows(read.answers.back().get()), paging, got);
      page.count_is_estimate = true;
    } else {
      const Impl::Count n = impl_->count_rows(c, table, where, params);
      page.count = n.estimate ? estimate_at_least(n.rows, paging, got) : n.rows;
      page.count_is_estimate = n.estimate;
    }
    // Ends the read-only transaction. drain reads its reply at the connection's next use.
    c.send_and_forget("ROLLBACK");  // read only: nothing to wait for
    return page;
  });
}

}  // namespace varnel::providers
