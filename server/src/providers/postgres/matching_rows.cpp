// Rows that hold given values, for one request or several at once. Several reads share one
// connection and one read-only transaction: the pages go out in one round trip together with one
// version check of all the cached catalogue entries they were built from, and the counts that
// full pages need go out in a second.
#include <algorithm>
#include <map>
#include <set>

#include "providers/identifiers.hpp"
#include "providers/postgres/provider_impl.hpp"

namespace varnel::providers {
namespace {

using Statements = std::vector<PgConnection::Statement>;

// One request's statements, built from its table's catalogue entry.
struct MatchRead {
  std::size_t index = 0;  // of the request and of its outcome
  PgTable table;
  std::string where;  // " WHERE …"
  Params where_params;
  std::string page_sql;
  Params page_params;
  std::int64_t limit = 0;
};

}  // namespace

struct PostgresProvider::Impl::MatchBatch {
  Impl& impl;
  PgConnection& c;
  const std::vector<MatchRequest>& requests;
  std::vector<MatchOutcome>& out;
  bool with_counts = true;  // else each page's count is its own size
  std::vector<std::size_t> pending;
  // Tables read from the catalogue during this batch: no version check needed, and kept here
  // because the connection's cache may start over while it fills.
  std::map<std::string, CachedTable> fresh;

  void run() {
    for (std::size_t i = 0; i < requests.size(); ++i) pending.push_back(i);
    // Every pass answers or refuses at least one read, or forgets a stale entry that the next
    // pass reads fresh, so the loop ends.
    while (!pending.empty()) pass();
  }

  const CachedTable* entry_of(const std::string& table) {
    auto it = fresh.find(table);
    return it != fresh.end() ? &it->second : c.tables().find(table);
  }

  // The tables that neither this batch nor the connection's cache knows, read in one round trip.
  void learn_tables() {
    Statements statements = impl.begin_statements(Access::read_only);
    std::vector<std::string> names;
    std::vector<std::size_t> still;
    for (std::size_t i : pending) {
      const std::string& table = requests[i].table;
      if (entry_of(table) != nullptr ||
          std::find(names.begin(), names.end(), table) != names.end()) {
        still.push_back(i);
        continue;
      }
      try {
        statements.push_back(table_statement(table));
        names.push_back(table);
        still.push_back(i);
      } catch (const ProviderError& e) {
        out[i].refusal = e;  // a name no table can have
      }
    }
    pending = std::move(still);
    if (names.empty()) return;
    auto answers = c.pipeline(statements, impl.budget.statement);
    c.send_and_forget("ROLLBACK");
    const std::size_t first = statements.size() - names.size();
    for (std::size_t k = 0; k < names.size(); ++k) {
      try {
        CachedTable entry = table_of(answers[first + k].get(), names[k]);
        c.tables().remember(names[k], entry);
        fresh.emplace(names[k], std::move(entry));
      } catch (const ProviderError& e) {
        refuse_table(names[k], e);
      }
    }
  }

  void refuse_table(const std::string& table, const ProviderError& e) {
    std::vector<std::size_t> still;
    for (std::size_t i : pending) {
      if (requests[i].table == table) {
        out[i].refusal = e;
      } else {
        still.push_back(i);
      }
    }
    pending = std::move(still);
  }

  MatchRead plan(std::size_t index, const PgTable& table) {
    const MatchRequest& request = requests[index];
    MatchRead read;
    read.index = index;
    read.table = table;
    read.where = " WHERE " + impl.match_clause(table, request.match, read.where_params);
    std::vector<std::string> order;
    if (const PgColumn* by = table.find(request.order_by); by && !request.order_by.empty()) {
      order.push_back(quote_pg_identifier(by->info.name) +
                      (request.descending ? " DESC" : " ASC") + " NULLS LAST");
    }
    for (const auto& col : table.columns) {
      if (col.info.primary_key) order.push_back(quote_pg_identifier(col.info.name) + " ASC");
    }
    read.limit = std::clamp<std::int64_t>(request.limit, 1, kMaxPageRows);
    read.page_params = read.where_params;
    read.page_params.emplace_back(std::to_string(read.limit));
    read.page_sql = "SELECT * FROM " + table.quoted() + read.where + order_by_clause(order) +
                    " LIMIT $" + std::to_string(read.page_params.size());
    return read;
  }

  void pass() {
    learn_tables();
    std::vector<MatchRead> reads;
    std::vector<std::size_t> waiting;
    std::map<std::string, std::string> to_check;  // cached table → the version it was read at
    for (std::size_t i : pending) {
      const std::string& table = requests[i].table;
      const CachedTable* entry = entry_of(table);
      const bool is_fresh = fresh.count(table) > 0;
      if (entry == nullptr) {  // dropped when the connection's cache started over
        waiting.push_back(i);
        continue;
      }
      try {
        reads.push_back(plan(i, entry->table));
      } catch (const ProviderError& e) {
        if (is_fresh) {
          out[i].refusal = e;
        } else {
          // Maybe a column added since the entry was cached: the fresh catalogue decides.
          c.tables().forget(table);
          waiting.push_back(i);
        }
        continue;
      }
      if (!is_fresh) to_check.emplace(table, entry->version);
    }
    pending = std::move(waiting);
    if (reads.empty()) return;

    Statements statements = impl.begin_statements(Access::read_only);
    std::vector<std::string> checked;
    for (const auto& entry : to_check) checked.push_back(entry.first);
    if (!checked.empty()) statements.push_back(versions_statement(checked));
    const std::size_t first_page = statements.size();
    for (const auto& read : reads) statements.push_back({read.page_sql, read.page_params});
    auto answers = c.run_pipeline(statements, impl.budget.statement);
    const auto failed = answers.failed;
    if (failed && *failed < first_page) throw c.error_of(answers.results[*failed].get());

    std::set<std::string> stale;
    if (!checked.empty()) {
      const auto now = versions_of(answers.results[first_page - 1].get());
      for (std::size_t k = 0; k < checked.size(); ++k) {
        if (k >= now.size() || now[k] != to_check[checked[k]]) {
          c.tables().forget(checked[k]);
          stale.insert(checked[k]);
        }
      }
    }
    // A refused page aborts the transaction: end it before anything else runs on it.
    bool in_transaction = !failed;
    if (failed) c.exec_simple("ROLLBACK", impl.budget.statement);

    std::vector<MatchRead> full;
    for (std::size_t k = 0; k < reads.size(); ++k) {
      MatchRead& read = reads[k];
      const std::size_t answer = first_page + k;
      if (stale.count(requests[read.index].table) || (failed && answer > *failed)) {
        pending.push_back(read.index);  // built from an old entry, or skipped after a refusal
        continue;
      }
      if (failed && answer == *failed) {
        ProviderError e = c.error_of(answers.results[answer].get());
        if (!refuses_one_statement(e.kind())) throw e;
        out[read.index].refusal = std::move(e);
        continue;
      }
      RowsPage& page = out[read.index].page;
      page.rows = impl.rows_of(c, answers.results[answer].get());
      for (const auto& col : read.table.columns) page.columns.push_back(col.info.name);
      page.count = static_cast<std::int64_t>(page.rows.size());
      // A full page may have more matches than it shows.
      if (with_counts && page.count >= read.limit) full.push_back(std::move(read));
    }
    count(full, in_transaction);
    if (in_transaction) c.send_and_forget("ROLLBACK");  // read only: nothing to wait for
    std::sort(pending.begin(), pending.end());
  }

  // Exact counts for the full pages, each within the count budget; one that runs out answers the
  // planner's estimate and the counts after it go on.
  void count(const std::vector<MatchRead>& reads, bool& in_transaction) {
    if (reads.empty()) return;
    Statements statements;
    if (!in_transaction) statements = impl.begin_statements(Access::read_only);
    in_transaction = true;
    statements.push_back({"SAVEPOINT varnel_count", {}});
    for (std::size_t next = 0; next < reads.size();) {
      statements.push_back({"SELECT set_config('statement_timeout', $1, true)",
                            {sql_number(impl.budget.count.count())}});
      const std::size_t first = statements.size();
      for (std::size_t k = next; k < reads.size(); ++k) {
        statements.push_back(
            {"SELECT count(*) FROM " + reads[k].table.quoted() + reads[k].where,
             reads[k].where_params});
      }
      const auto left = static_cast<std::int64_t>(reads.size() - next);
      auto answers = c.run_pipeline(statements, impl.budget.count * left);
      if (answers.failed && *answers.failed < first) {
        throw c.error_of(answers.results[*answers.failed].get());
      }
      const std::size_t stop = answers.failed ? next + (*answers.failed - first) : reads.size();
      for (std::size_t k = next; k < stop; ++k) {
        RowsPage& page = out[reads[k].index].page;
        page.count = std::max(int_cell(answers.results[first + k - next].get(), 0, 0), page.count);
      }
      if (!answers.failed) return;

      const MatchRead& late = reads[stop];
      ProviderError e = c.error_of(answers.results[*answers.failed].get());
      Statements recover = {{"ROLLBACK TO SAVEPOINT varnel_count", {}}};
      if (e.kind() == ErrorKind::timeout) {
        recover.push_back({estimate_sql(late.table, late.where), late.where_params});
        auto plan = c.pipeline(recover, impl.budget.statement);
        RowsPage& page = out[late.index].page;
        page.count = std::max(plan_rows(plan.back().get()), page.count);
        page.count_is_estimate = true;
      } else if (refuses_one_statement(e.kind())) {
        c.pipeline(recover, impl.budget.statement);
        out[late.index].page = {};
        out[late.index].refusal = std::move(e);
      } else {
        throw e;
      }
      next = stop + 1;
      statements.clear();
    }
  }
};

std::vector<MatchOutcome> PostgresProvider::Impl::match(const std::vector<MatchRequest>& requests,
                                                        bool with_counts) {
  std::vector<MatchOutcome> out(requests.size());
  if (requests.empty()) return out;
  with_connection([&](PgConnection& c) {
    MatchBatch{*this, c, requests, out, with_counts, {}, {}}.run();
    return 0;
  });
  return out;
}

std::vector<MatchOutcome> PostgresProvider::matching_rows(
    const std::vector<MatchRequest>& requests) {
  return impl_->match(requests, true);
}

RowsPage PostgresProvider::matching_rows(const MatchRequest& request) {
  auto outcome = impl_->match({request}, true);
  if (outcome.front().refusal) throw *outcome.front().refusal;
  return std::move(outcome.front().page);
}

boost::json::array PostgresProvider::find_rows(std::string_view table,
                                               const boost::json::object& match,
                                               std::int64_t limit) {
  auto outcome = impl_->match({{std::string(table), match, "", false, limit}}, false);
  if (outcome.front().refusal) throw *outcome.front().refusal;
  return std::move(outcome.front().page.rows);
}

}  // namespace varnel::providers
