// The stores against a real PostgreSQL server (pool, reconnection, migrations from several
// processes) and the registry against the migrated schema of both dialects.
#include <atomic>
#include <thread>

#include "rest/registry.hpp"
#include "rest_fixture.hpp"
#include "store/postgres_store.hpp"

namespace varnel::rest_it {
namespace {

class SchemaMatchesRegistry : public RestTest {};

// Every column the API serves exists with the type it is served as, and the API knows every
// column of its tables (a column added to one without the other fails here).
TEST_P(SchemaMatchesRegistry, ColumnsAndTypes) {
  const bool pg = GetParam() == Dialect::postgres;
  for (const auto& t : rest::Registry::app().tables()) {
    SCOPED_TRACE(t.name);
    std::map<std::string, std::string> live;
    if (pg) {
      for (const auto& row :
           db->execute("SELECT column_name, data_type FROM information_schema.columns "
                       "WHERE table_schema = 'public' AND table_name = $1",
                       {t.name})
               .rows) {
        live[cell(row[0])] = cell(row[1]);
      }
    } else {
      for (const auto& row :
           db->execute("SELECT name, type FROM pragma_table_info($1)", {t.name}).rows) {
        live[cell(row[0])] = cell(row[1]);
      }
    }
    ASSERT_FALSE(live.empty()) << "table missing";
    EXPECT_EQ(live.size(), t.columns.size());
    for (const auto& c : t.columns) {
      const auto it = live.find(c.name);
      ASSERT_NE(it, live.end()) << c.name;
      std::string expected(rest::type_name(c.type));
      if (!pg) {
        switch (c.type) {
          case rest::ColumnType::integer:
          case rest::ColumnType::boolean:
            expected = "INTEGER";
            break;
          case rest::ColumnType::floating:
            expected = "REAL";
            break;
          case rest::ColumnType::numeric:
            expected = "NUMERIC";
            break;
          default:
            expected = "TEXT";
        }
      }
      EXPECT_EQ(it->second, expected) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SchemaMatchesRegistry, kBothDialects, dialect_name);

class PostgresStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScratchDatabase> database;

  void SetUp() override {
    const auto admin = pg_admin_url();
    if (!admin) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
    database = std::make_unique<ScratchDatabase>(*admin, "_store");
  }
};

TEST_F(PostgresStoreTest, TypesAndErrorsLikeSqlite) {
  store::PostgresStore s(database->url());
  s.execute(
      "CREATE TABLE t (id int PRIMARY KEY, flag boolean, n numeric, f float8, at timestamptz(3), "
      "doc jsonb)");
  s.execute("INSERT INTO t VALUES ($1, $2, $3, $4, $5, $6)",
            {std::int64_t{1}, true, std::string("12.50"), 0.25,
             std::string("2024-05-01T12:00:00.5+02:00"), std::string(R"({"a": 1})")});
  const auto r = s.execute("SELECT id, flag, n, f, at, doc, NULL::text FROM t");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(r.rows[0][0]), 1);
  EXPECT_EQ(std::get<bool>(r.rows[0][1]), true);
  EXPECT_EQ(std::get<std::string>(r.rows[0][2]), "12.50");
  EXPECT_DOUBLE_EQ(std::get<double>(r.rows[0][3]), 0.25);
  EXPECT_EQ(std::get<std::string>(r.rows[0][4]), "2024-05-01T10:00:00.500Z");
  EXPECT_EQ(std::get<std::string>(r.rows[0][5]), R"({"a": 1})");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.rows[0][6]));
  try {
    s.execute("INSERT INTO t (id) VALUES ($1)", {std::int64_t{1}});
    FAIL();
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e.code, "23505");
    EXPECT_NE(e.details.find("(id)=(1)"), std::string::npos) << e.details;
  }
  // A statement prepared before the table changed still runs after it.
  s.execute("SELECT * FROM t WHERE id = $1", {std::int64_t{1}});
  s.execute("ALTER TABLE t ADD COLUMN extra text");
  EXPECT_EQ(s.execute("SELECT * FROM t WHERE id = $1", {std::int64_t{1}}).columns.size(), 7u);
}

TEST_F(PostgresStoreTest, ReconnectsAfterTheServerDroppedItsConnections) {
  store::PostgresStore s(database->url());
  s.execute("CREATE TABLE t (x int)");
  store::PostgresStore admin(*pg_admin_url());
  const auto kill = [&] {
    admin.execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> "
        "pg_backend_pid()",
        {database->url().substr(database->url().rfind('/') + 1)});
  };
  kill();
  // The idle pooled connection is dead; the next statement runs on a new one.
  EXPECT_NO_THROW(s.execute("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(std::get<std::int64_t>(s.execute("SELECT count(*) FROM t").rows[0][0]), 1);

  // Inside a transaction nothing is repeated behind the caller's back.
  auto session = s.session();
  session->begin();
  session->execute("INSERT INTO t VALUES (2)");
  kill();
  EXPECT_THROW(session->execute("INSERT INTO t VALUES (3)"), store::StoreUnavailable);
  session.reset();
  EXPECT_EQ(std::get<std::int64_t>(s.execute("SELECT count(*) FROM t").rows[0][0]), 1);
}

TEST_F(PostgresStoreTest, PoolIsBoundedAndUnreachableServersAreReported) {
  store::PostgresStore::Options small;
  small.max_connections = 2;
  small.checkout_wait = std::chrono::milliseconds(200);
  store::PostgresStore s(database->url(), small);
  auto first = s.session();
  auto second = s.session();
  EXPECT_THROW(s.session(), store::StoreUnavailable);
  second.reset();
  EXPECT_NO_THROW(s.session()->execute("SELECT 1"));

  store::PostgresStore::Options quick;
  quick.connect_timeout = std::chrono::seconds(2);
  try {
    store::PostgresStore nowhere("postgresql://postgres:not-the-password@127.0.0.1:1/x", quick);
    FAIL();
  } catch (const store::StoreUnavailable& e) {
    EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos);
  }
}

TEST_F(PostgresStoreTest, ConcurrentStartsApplyEachMigrationOnce) {
  // Not idempotent on purpose: running it twice would fail.
  const std::vector<store::Migration> list{
      {"0001_once", "", "CREATE TABLE once (x int); INSERT INTO once VALUES (1)"}};
  std::atomic<int> applied{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      try {
        store::PostgresStore own(database->url());
        applied += store::migrate(own, list);
      } catch (...) {
        ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(applied.load(), 1);
  store::PostgresStore s(database->url());
  EXPECT_EQ(std::get<std::int64_t>(s.execute("SELECT count(*) FROM once").rows[0][0]), 1);
  // The application schema applies on top, in one go.
  EXPECT_EQ(store::migrate(s, store::app_migrations()),
            static_cast<int>(store::app_migrations().size()));
  EXPECT_EQ(store::migrate(s, store::app_migrations()), 0);
}

}  // namespace
}  // namespace varnel::rest_it
