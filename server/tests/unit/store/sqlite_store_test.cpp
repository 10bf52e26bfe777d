#include "store/sqlite_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/ids.hpp"
#include "store/open.hpp"
#include "store/values.hpp"

namespace varnel::store {
namespace {

class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("varnel-store-" + core::new_uuid())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class SqliteStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  SqliteStore store{dir.path() / "test.db"};

  void SetUp() override {
    store.execute(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, score REAL, "
        "flag INTEGER, parent INTEGER REFERENCES items (id), CHECK (score IS NULL OR score >= 0))");
  }
};

TEST_F(SqliteStoreTest, BindsNumberedParametersInAnyOrderAndKeepsTypes) {
  store.execute("INSERT INTO items (name, score, flag, id) VALUES ($2, $3, $4, $1)",
                {std::int64_t{7}, std::string("seven"), 1.5, true});
  const Result r = store.execute(
      "SELECT id, name, score, flag, parent FROM items WHERE name = $1 AND id = $1 "
      "OR name = $2",
      {std::string("nothing"), std::string("seven")});
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.columns, (std::vector<std::string>{"id", "name", "score", "flag", "parent"}));
  EXPECT_EQ(std::get<std::int64_t>(r.rows[0][0]), 7);
  EXPECT_EQ(std::get<std::string>(r.rows[0][1]), "seven");
  EXPECT_DOUBLE_EQ(std::get<double>(r.rows[0][2]), 1.5);
  EXPECT_EQ(std::get<std::int64_t>(r.rows[0][3]), 1);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.rows[0][4]));
}

TEST_F(SqliteStoreTest, CachedStatementsTakeFreshParametersEachTime) {
  for (std::int64_t i = 1; i <= 50; ++i) {
    store.execute("INSERT INTO items (id, name) VALUES ($1, $2)", {i, "n" + std::to_string(i)});
  }
  auto session = store.session();
  for (std::int64_t i = 1; i <= 50; ++i) {
    const Result r = session->execute("SELECT name FROM items WHERE id = $1", {i});
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(r.rows[0][0]), "n" + std::to_string(i));
  }
  EXPECT_EQ(
      session->execute("UPDATE items SET score = 1 WHERE id <= $1", {std::int64_t{10}}).affected,
      10);
}

TEST_F(SqliteStoreTest, MapsConstraintFailuresToSqlstate) {
  store.execute("INSERT INTO items (id, name) VALUES (1, 'a')");
  struct Case {
    const char* sql;
    const char* code;
  };
  const Case cases[] = {
      {"INSERT INTO items (id, name) VALUES (2, 'a')", "23505"},
      {"INSERT INTO items (id, name) VALUES (1, 'b')", "23505"},
      {"INSERT INTO items (id, name, parent) VALUES (3, 'c', 99)", "23503"},
      {"INSERT INTO items (id) VALUES (4)", "23502"},
      {"INSERT INTO items (id, name, score) VALUES (5, 'e', -1)", "23514"},
      {"SELECT * FROM missing_table", "42P01"},
      {"SELECT missing_column FROM items", "42703"},
      {"SELEC 1", "42601"},
  };
  for (const auto& c : cases) {
    try {
      store.execute(c.sql);
      ADD_FAILURE() << "no error for " << c.sql;
    } catch (const StoreError& e) {
      EXPECT_EQ(e.code, c.code) << c.sql << ": " << e.what();
    }
  }
}

TEST_F(SqliteStoreTest, TransactionRollsBackOnThrowAndScriptsRunWhole) {
  EXPECT_THROW(in_transaction(store,
                              [](Session& s) {
                                s.execute("INSERT INTO items (id, name) VALUES (1, 'a')");
                                s.execute("INSERT INTO items (id, name) VALUES (2, 'a')");
                              }),
               StoreError);
  EXPECT_TRUE(store.execute("SELECT * FROM items").rows.empty());

  store.execute(
      "INSERT INTO items (id, name) VALUES (10, 'x'); -- first\n"
      "INSERT INTO items (id, name) VALUES (11, 'y');\n"
      "UPDATE items SET score = $1 WHERE id >= 10;",
      {2.0});
  const Result r = store.execute("SELECT count(*), sum(score) FROM items");
  EXPECT_EQ(std::get<std::int64_t>(r.rows[0][0]), 2);
  EXPECT_DOUBLE_EQ(std::get<double>(r.rows[0][1]), 4.0);
}

TEST_F(SqliteStoreTest, ConcurrentWritersLoseNothing) {
  store.execute("CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)");
  store.execute("INSERT INTO counter VALUES (1, 0)");
  constexpr int kThreads = 6;
  constexpr int kEach = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        try {
          in_transaction(store, [](Session& s) {
            const auto n =
                std::get<std::int64_t>(s.execute("SELECT n FROM counter WHERE id = 1").rows[0][0]);
            s.execute("UPDATE counter SET n = $1 WHERE id = 1", {n + 1});
          });
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(std::get<std::int64_t>(store.execute("SELECT n FROM counter").rows[0][0]),
            kThreads * kEach);
}

TEST(SqliteOpen, CreatesPrivateFileInDataFolder) {
  TempDir dir;
  const auto data = dir.path() / "nested" / "data";
  auto store = open_store("", data);
  EXPECT_EQ(store->dialect(), Dialect::sqlite);
  store->execute("CREATE TABLE t (x INTEGER)");
  struct stat st {};
  ASSERT_EQ(::stat((data / "varnel.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const Result mode = store->execute("PRAGMA journal_mode");
  EXPECT_EQ(std::get<std::string>(mode.rows[0][0]), "wal");
  EXPECT_EQ(std::get<std::int64_t>(store->execute("PRAGMA foreign_keys").rows[0][0]), 1);
}

TEST(SqliteOpen, RejectsUnknownSchemesWithoutEchoingTheUrl) {
  TempDir dir;
  try {
    open_store("mysql://root:hunter2@localhost/db", dir.path());
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnel::store
