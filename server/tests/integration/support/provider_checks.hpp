#pragma once
// Checks the provider tests share: refused calls and their error kinds, page requests built from
// a table of cases, and the paging and counting behaviour every SQL provider has in common.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "providers/errors.hpp"
#include "providers/provider.hpp"
#include "providers/provider_hub.hpp"

namespace varnel::test_support {

// Opens the provider under test on the given hub.
using OpenProvider = std::function<std::unique_ptr<providers::Provider>(providers::ProviderHub&)>;

// A call the provider must refuse, with the kind of error it must refuse it with.
struct RefusedCall {
  std::string name;
  std::function<void()> call;
  providers::ErrorKind kind;
};

inline void expect_refused(const RefusedCall& c) {
  try {
    c.call();
    ADD_FAILURE() << c.name;
  } catch (const providers::ProviderError& e) {
    EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
  }
}

inline void expect_refused(std::span<const RefusedCall> cases) {
  for (const auto& c : cases) expect_refused(c);
}

// A connection test that must fail readably, and never echo the secret it was given.
inline void expect_failed_check(const providers::ConnectionCheck& check, const std::string& name,
                                providers::ErrorKind kind, const std::string& contains,
                                const std::string& secret) {
  EXPECT_FALSE(check.valid) << name;
  EXPECT_EQ(check.error_kind, kind) << name << ": " << check.error;
  EXPECT_NE(check.error.find(contains), std::string::npos) << name << ": " << check.error;
  EXPECT_EQ(check.error.find(secret), std::string::npos) << name << ": " << check.error;
}

// One row of a paging table: the request's settings, the ids expected and the total count.
struct PageCase {
  std::string name;
  std::int64_t limit, offset;
  std::string order_by, order_dir, search;
  std::vector<std::string> search_columns;
  std::vector<std::int64_t> want;
  std::int64_t count;
};

// The request a case describes; cases without `search_columns` search every column.
template <class Case>
providers::RowsRequest page_request(const std::string& table, const Case& c) {
  providers::RowsRequest r;
  r.table = table;
  r.limit = c.limit;
  r.offset = c.offset;
  r.order_by = c.order_by;
  r.order_dir = c.order_dir;
  r.search = c.search;
  if constexpr (requires { c.search_columns; }) r.search_columns = c.search_columns;
  return r;
}

inline std::vector<std::int64_t> row_ids(const providers::RowsPage& page,
                                         const char* column = "id") {
  std::vector<std::int64_t> out;
  for (const auto& row : page.rows) out.push_back(row.as_object().at(column).as_int64());
  return out;
}

// The listed table of that name, or null.
inline const providers::TableInfo* find_table(const std::vector<providers::TableInfo>& tables,
                                              const std::string& name) {
  const auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const providers::TableInfo& t) { return t.name == name; });
  return it == tables.end() ? nullptr : &*it;
}

// How many rows of `table` hold `text` in `column`.
inline std::int64_t matching_rows(providers::Provider& p, const std::string& table,
                                  const std::string& text, const std::string& column) {
  providers::RowsRequest r;
  r.table = table;
  r.search = text;
  r.search_columns = {column};
  return p.rows(r).count;
}

// Names that are not the table's columns never reach the SQL: an order, a search column and an
// inserted column are each refused as unknown. `insert_column` carries the dialect's quote.
inline void expect_hostile_columns_refused(providers::Provider& p,
                                           const std::string& insert_column) {
  const auto not_found = providers::ErrorKind::not_found;
  providers::RowsRequest order;
  order.table = "users";
  order.order_by = "id; DROP TABLE users";
  expect_refused({"order_by", [&] { p.rows(order); }, not_found});
  providers::RowsRequest search;
  search.table = "users";
  search.search = "a";
  search.search_columns = {"email) OR 1=1 --"};
  expect_refused({"search column", [&] { p.rows(search); }, not_found});
  const auto insert = [&] { p.insert_row("users", {{insert_column, "a"}}); };
  expect_refused({"insert column", insert, not_found});
}

// A statement over the time limit fails readably, and the provider serves the next one.
inline void expect_statement_time_limit(const OpenProvider& open, const std::string& slow_sql) {
  providers::ProviderSettings quick;
  quick.budget.statement = std::chrono::milliseconds(300);
  providers::ProviderHub hub(quick);
  auto slow = open(hub);
  auto timed_out = slow->run_sql(slow_sql);
  EXPECT_EQ(timed_out.at("success"), false);
  EXPECT_NE(std::string(timed_out.at("error").as_string()).find("time limit"), std::string::npos)
      << timed_out;
  EXPECT_EQ(slow->run_sql("SELECT 1 AS one").at("rows"), boost::json::parse(R"([{"one":1}])"));
}

// The fixture view `slow` pages quickly but counts slowly: with a short count budget the page
// comes with an estimate instead of failing. Answers the page for further checks.
inline providers::RowsPage expect_slow_count_estimated(const OpenProvider& open) {
  providers::ProviderSettings settings;
  settings.budget.count = std::chrono::milliseconds(100);
  providers::ProviderHub hub(settings);
  auto p = open(hub);
  providers::RowsRequest r;
  r.table = "slow";
  r.limit = 5;
  auto page = p->rows(r);
  EXPECT_EQ(page.rows.size(), 5u);
  EXPECT_TRUE(page.count_is_estimate);
  EXPECT_GE(page.count, 5);
  return page;
}

// The `numbers` fixture table holds 1,500 analysed rows; a ceiling of 1,000 makes it "huge":
// unfiltered it answers the optimiser's estimate, searched or under the ceiling it counts.
inline void expect_huge_tables_answer_the_estimate(const OpenProvider& open) {
  struct Case {
    const char* name;
    std::int64_t ceiling;
    std::string search;
    std::int64_t count;
    bool estimate;
  };
  const Case cases[] = {
      {"over the ceiling, unfiltered", 1000, "", 1500, true},
      {"over the ceiling, searched: counted", 1000, "150", 3, false},  // 150, 1150, 1500
      {"under the ceiling", 500'000, "", 1500, false},
  };
  for (const auto& c : cases) {
    providers::ProviderSettings s;
    s.budget.exact_count_max_rows = c.ceiling;
    providers::ProviderHub case_hub(s);
    auto p = open(case_hub);
    providers::RowsRequest r;
    r.table = "numbers";
    r.limit = 2;
    r.search = c.search;
    auto page = p->rows(r);
    EXPECT_EQ(page.rows.size(), 2u) << c.name;
    EXPECT_EQ(page.count_is_estimate, c.estimate) << c.name;
    if (c.estimate) {
      EXPECT_GT(page.count, c.count / 2) << c.name;  // the optimiser's figure, not exact
      EXPECT_LT(page.count, c.count * 2) << c.name;
    } else {
      EXPECT_EQ(page.count, c.count) << c.name;
    }
  }
}

// Eight threads, each with its own provider from `hub`, page through `numbers` (1,500 rows) at
// once; answers how many of their reads failed or came back wrong.
inline int failed_concurrent_pages(providers::ProviderHub& hub, const OpenProvider& open) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto mine = open(hub);
      for (int i = 0; i < 15; ++i) {
        try {
          providers::RowsRequest r;
          r.table = "numbers";
          r.offset = t * 10 + i;
          r.limit = 3;
          auto page = mine->rows(r);
          if (page.rows.size() != 3 || page.count != 1500) ++failures;
        } catch (const providers::ProviderError&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  return failures;
}

}  // namespace varnel::test_support
