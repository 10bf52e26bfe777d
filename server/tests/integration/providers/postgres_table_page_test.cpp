// PostgreSQL table pages read again on the same pooled connection (the table's catalogue facts
// kept from the last page): schema changes in between, failing pages and the count's source.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "providers/postgres_provider.hpp"
#include "providers/provider_hub.hpp"
#include "support/provider_checks.hpp"
#include "test_support.hpp"

namespace varnel::providers {
namespace {

using test_support::row_ids;
using testing::PgAdmin;

class PostgresTablePageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = testing::env("VARNEL_TEST_PG_URL");
    if (!base_) return;
    db_ = testing::fixture_name("varnel_page_");
    PgAdmin admin(*base_);
    admin.exec("DROP DATABASE IF EXISTS " + db_);
    admin.exec("CREATE DATABASE " + db_);
  }

  static void TearDownTestSuite() {
    if (!base_) return;
    PgAdmin(*base_).exec("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
  }

  void SetUp() override {
    if (!base_) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set (scripts/services start)";
  }

  std::string url() const { return testing::pg_url(*base_, db_); }

  std::unique_ptr<PostgresProvider> open(ProviderHub& hub) {
    return hub.postgres(parse_postgres_url(url()), "project-page");
  }

  static std::string backend(PostgresProvider& p) {
    return boost::json::serialize(
        p.run_sql("SELECT pg_backend_pid() AS pid").at("rows").as_array()[0].at("pid"));
  }

  static inline std::optional<std::string> base_;
  static inline std::string db_;
};

// The steps run in order on one provider, and each step's change runs before its page, so every
// step depends on the schema the earlier steps left behind.
TEST_F(PostgresTablePageTest, SchemaChangesBetweenPagesAreSeenOnTheNextPage) {
  PgAdmin fx(url());
  fx.exec(
      "CREATE TABLE things (id int PRIMARY KEY, name text);"
      "INSERT INTO things VALUES (1, 'c'), (2, 'b'), (3, 'a')");
  // One page request and what it must answer, after the schema change that comes before it.
  struct Step {
    const char* change;  // run between the previous page and this one
    std::string search;
    std::vector<std::string> search_columns;
    std::vector<std::string> columns;  // empty when the page is refused
    // Expected row ids in page order; the page's count must equal how many there are.
    std::vector<std::int64_t> ids;
  };
  // Trace: "zz" first matches nothing (names are c, b, a); adding note and setting it to zz on row
  // 2 gives {2}; after the rename a search limited to remark still finds 2; dropping remark leaves
  // the search naming a gone column, refused; empty search gives 1,2,3 by id; keying on name
  // orders a,b,c, so 3,2,1; the rebuilt table shows code,id; the dropped table is refused.
  const Step steps[] = {
      {"", "zz", {}, {"id", "name"}, {}},
      {"ALTER TABLE things ADD COLUMN note text; UPDATE things SET note = 'zz' WHERE id = 2",
       "zz",
       {},
       {"id", "name", "note"},
       {2}},
      {"ALTER TABLE things RENAME COLUMN note TO remark",
       "zz",
       {"remark"},
       {"id", "name", "remark"},
       {2}},
      {"ALTER TABLE things DROP COLUMN remark", "zz", {"remark"}, {}, {}},
      {"", "", {}, {"id", "name"}, {1, 2, 3}},
      // Another key orders the page: name first.
      {"ALTER TABLE things DROP CONSTRAINT things_pkey; ALTER TABLE things ADD PRIMARY KEY (name)",
       "",
       {},
       {"id", "name"},
       {3, 2, 1}},
      {"DROP TABLE things; CREATE TABLE things (code text PRIMARY KEY, id int);"
       "INSERT INTO things VALUES ('x', 7)",
       "",
       {},
       {"code", "id"},
       {7}},
      {"DROP TABLE things", "", {}, {}, {}},
  };

  ProviderHub hub;
  auto p = open(hub);
  // pg_backend_pid of this first call is compared at the end to prove no reconnect happened.
  const std::string connection = backend(*p);
  for (const auto& step : steps) {
    // An empty change string begins with its terminating NUL, so no statement is run for it.
    if (*step.change) fx.exec(step.change);
    RowsRequest r;
    r.table = "things";
    r.search = step.search;
    r.search_columns = step.search_columns;
    // An empty column list marks a refused page: it must throw ProviderError with not_found, and
    // returning normally is a failure.
    if (step.columns.empty()) {
      try {
        p->rows(r);
        ADD_FAILURE() << step.change << ": the page was answered";
      } catch (const ProviderError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::not_found) << step.change << ": " << e.what();
      }
      // A refused page has no columns or ids to compare.
      continue;
    }
    const auto page = p->rows(r);
    EXPECT_EQ(page.columns, step.columns) << step.change;
    EXPECT_EQ(row_ids(page), step.ids) << step.change;
    // Tables this small are counted exactly, so the count is the number of ids.
    EXPECT_EQ(page.count, static_cast<std::int64_t>(step.ids.size())) << step.change;
    // The first row's member keys must come in the same order as the column list, not only match
    // it as a set.
    if (!page.rows.empty()) {
      std::vector<std::string> keys;
      for (const auto& member : page.rows.front().as_object()) keys.emplace_back(member.key());
      EXPECT_EQ(keys, step.columns) << step.change;
    }
  }
  // Every page, refused ones included, ran on the one pooled connection, left clean.
  EXPECT_EQ(backend(*p), connection);
}

// Each view fails in its own way and is asked twice; after each failure a good page on counted
// must still answer on the same connection.
TEST_F(PostgresTablePageTest, AFailingPageIsRefusedAlikeEveryTimeAndTheConnectionStaysUsable) {
  PgAdmin fx(url());
  // dividing fails at id 2 with 1/0; sleeping spends 0.2 s per row, about 1 s over five rows;
  // touching calls a volatile function that inserts into audit.
  fx.exec(
      "CREATE TABLE counted (id int PRIMARY KEY);"
      "INSERT INTO counted SELECT generate_series(1, 5);"
      "CREATE VIEW dividing AS SELECT id, 1 / (id - 2) AS x FROM counted;"
      "CREATE VIEW sleeping AS SELECT id FROM counted WHERE pg_sleep(0.2) IS NOT NULL;"
      "CREATE TABLE audit (n int);"
      "CREATE FUNCTION touch() RETURNS int LANGUAGE sql VOLATILE AS "
      "'INSERT INTO audit VALUES (1) RETURNING 1';"
      "CREATE VIEW touching AS SELECT touch() AS id");
  struct Case {
    const char* table;
    ErrorKind kind;
    const char* says;
  };
  const Case cases[] = {
      {"dividing", ErrorKind::invalid_request, "division by zero"},
      {"sleeping", ErrorKind::timeout, ""},
      // Pages run in a read-only transaction: nothing a view calls can write.
      {"touching", ErrorKind::permission, "read-only"},
  };
  // A 300 ms statement budget is shorter than the roughly 1 s that sleeping needs, so that view
  // ends in timeout.
  ProviderSettings quick;
  quick.budget.statement = std::chrono::milliseconds(300);
  ProviderHub hub(quick);
  auto p = open(hub);
  const std::string connection = backend(*p);
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (int attempt = 0; attempt < 2; ++attempt) {  // the catalogue read, then the kept facts
      RowsRequest r;
      r.table = c.table;
      try {
        p->rows(r);
        ADD_FAILURE() << c.table << ": the page was answered";
      } catch (const ProviderError& e) {
        EXPECT_EQ(e.kind(), c.kind) << c.table << ": " << e.what();
        // For sleeping the expected text is empty, and find("") returns 0, so only the kind is
        // checked there.
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        texts.emplace_back(e.what());
      }
      RowsRequest good;
      good.table = "counted";
      EXPECT_EQ(row_ids(p->rows(good)), (std::vector<std::int64_t>{1, 2, 3, 4, 5})) << c.table;
    }
    // The texts are compared only when both attempts threw, so a missing throw is not reported
    // twice.
    if (texts.size() == 2) {
      EXPECT_EQ(texts[0], texts[1]) << c.table;
    }
  }
  EXPECT_EQ(backend(*p), connection);
  // A fresh admin connection sees audit still empty, so the insert made inside touch() never
  // committed.
  EXPECT_EQ(PgAdmin(url()).value("SELECT count(*) FROM audit"), "0");
}

// The exact-count ceiling is 100 rows, and ANALYZE after each change refreshes the planner's row
// estimate that the count depends on.
TEST_F(PostgresTablePageTest, TheCountFollowsTheTablesCurrentRowEstimate) {
  PgAdmin fx(url());
  fx.exec(
      "CREATE TABLE growing (id int PRIMARY KEY);"
      "INSERT INTO growing SELECT generate_series(1, 30); ANALYZE growing");
  ProviderSettings settings;
  settings.budget.exact_count_max_rows = 100;
  ProviderHub hub(settings);
  auto p = open(hub);
  RowsRequest r;
  r.table = "growing";
  r.limit = 10;
  auto small = p->rows(r);
  // Thirty rows are under the ceiling, so the count is exact.
  EXPECT_EQ(small.count, 30);
  EXPECT_FALSE(small.count_is_estimate);

  // Past the ceiling the planner's estimate answers, although the table's columns are unchanged.
  fx.exec("INSERT INTO growing SELECT generate_series(31, 1000); ANALYZE growing");
  // At 1000 rows the estimate is past 100; limit 10 ordered by key still returns ids 1 to 10, the
  // same as the first page.
  auto big = p->rows(r);
  EXPECT_TRUE(big.count_is_estimate);
  EXPECT_GT(big.count, 100);
  EXPECT_EQ(row_ids(big), row_ids(small));

  // Deleting back to 40 rows brings the estimate under the ceiling, so the exact count comes back
  // although the kept catalogue facts are unchanged.
  fx.exec("DELETE FROM growing WHERE id > 40; ANALYZE growing");
  auto again = p->rows(r);
  EXPECT_EQ(again.count, 40);
  EXPECT_FALSE(again.count_is_estimate);
}

}  // namespace
}  // namespace varnel::providers
