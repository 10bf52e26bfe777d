#include "store/migrations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/ids.hpp"
#include "store/ddl.hpp"
#include "store/schema.hpp"
#include "store/sqlite_store.hpp"
#include "store/values.hpp"

namespace varnel::store {
namespace {

class MigrationsTest : public ::testing::Test {
 protected:
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varnel-migrate-" + core::new_uuid());
  std::unique_ptr<SqliteStore> store;

  void SetUp() override {
    std::filesystem::create_directories(dir);
    store = std::make_unique<SqliteStore>(dir / "m.db");
  }
  void TearDown() override {
    store.reset();
    std::filesystem::remove_all(dir);
  }

  std::vector<std::string> recorded() {
    std::vector<std::string> names;
    for (const auto& row :
         store->execute("SELECT name FROM schema_migrations ORDER BY name").rows) {
      names.push_back(std::get<std::string>(row[0]));
    }
    return names;
  }
};

TEST_F(MigrationsTest, AppliesEachPendingMigrationOnce) {
  std::vector<Migration> list{
      {"0001_a", "CREATE TABLE a (x INTEGER)", "CREATE TABLE a (x integer)"},
      {"0002_b", "CREATE TABLE b (x INTEGER); INSERT INTO b VALUES (1)", ""},
  };
  EXPECT_EQ(migrate(*store, list), 2);
  EXPECT_EQ(migrate(*store, list), 0);
  list.push_back({"0003_c", "INSERT INTO b VALUES (2)", ""});
  EXPECT_EQ(migrate(*store, list), 1);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"0001_a", "0002_b", "0003_c"}));
  EXPECT_EQ(std::get<std::int64_t>(store->execute("SELECT count(*) FROM b").rows[0][0]), 2);
}

TEST_F(MigrationsTest, FailedMigrationLeavesNoTraceAndNamesItself) {
  const std::vector<Migration> list{
      {"0001_ok", "CREATE TABLE ok (x INTEGER)", ""},
      {"0002_broken", "CREATE TABLE half (x INTEGER); INSERT INTO nowhere VALUES (1)", ""},
      {"0003_after", "CREATE TABLE after (x INTEGER)", ""},
  };
  try {
    migrate(*store, list);
    FAIL() << "the broken migration did not fail";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.code, "42P01");
    EXPECT_NE(std::string(e.what()).find("0002_broken"), std::string::npos);
  }
  EXPECT_EQ(recorded(), (std::vector<std::string>{"0001_ok"}));
  EXPECT_THROW(store->execute("SELECT * FROM half"), StoreError);
  EXPECT_THROW(store->execute("SELECT * FROM after"), StoreError);
}

TEST_F(MigrationsTest, RejectsDuplicateNames) {
  const std::vector<Migration> list{{"same", "SELECT 1", ""}, {"same", "SELECT 2", ""}};
  EXPECT_THROW(migrate(*store, list), std::invalid_argument);
}

TEST_F(MigrationsTest, ConcurrentRunnersApplyOnce) {
  const std::vector<Migration> list{
      {"0001_counter", "CREATE TABLE runs (x INTEGER); INSERT INTO runs VALUES (1)", ""}};
  std::vector<std::thread> threads;
  std::atomic<int> applied{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      SqliteStore own(dir / "m.db");
      applied += migrate(own, list);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(applied.load(), 1);
  EXPECT_EQ(std::get<std::int64_t>(store->execute("SELECT count(*) FROM runs").rows[0][0]), 1);
}

TEST(Ddl, ExpandsTokensPerDialect) {
  const std::string schema =
      "CREATE TABLE t (\n  id {id},\n  meta {json} NOT NULL DEFAULT '{}',\n"
      "  at {ts} DEFAULT {now},\n  c {text} CHECK ({upper3:c})\n);";
  const std::string pg = expand_ddl(schema, Dialect::postgres);
  EXPECT_NE(pg.find("id uuid PRIMARY KEY DEFAULT gen_random_uuid()"), std::string::npos);
  EXPECT_NE(pg.find("meta jsonb NOT NULL DEFAULT '{}'"), std::string::npos);
  EXPECT_NE(pg.find("at timestamptz(3) DEFAULT now()"), std::string::npos);
  EXPECT_NE(pg.find("\"c\" ~ '^[A-Z]{3}$'"), std::string::npos);
  const std::string lite = expand_ddl(schema, Dialect::sqlite);
  EXPECT_NE(
      lite.find("meta TEXT CHECK (\"meta\" IS NULL OR json_valid(\"meta\")) NOT NULL DEFAULT '{}'"),
      std::string::npos);
  EXPECT_THROW(expand_ddl("x {nonsense}", Dialect::sqlite), std::logic_error);
}

TEST(Ddl, UncheckedJsonIsPlainTextInSqlite) {
  const std::string schema = "CREATE TABLE t (\n  meta {json_unchecked} NOT NULL DEFAULT '{}'\n);";
  EXPECT_NE(expand_ddl(schema, Dialect::postgres).find("meta jsonb NOT NULL DEFAULT '{}'"),
            std::string::npos);
  const std::string lite = expand_ddl(schema, Dialect::sqlite);
  EXPECT_NE(lite.find("meta TEXT NOT NULL DEFAULT '{}'"), std::string::npos);
  EXPECT_EQ(lite.find("json_valid"), std::string::npos);
}

// The application schema, exercised through its own rules on SQLite (PostgreSQL runs the same
// checks in the integration suite).
class AppSchemaTest : public MigrationsTest {
 protected:
  std::string user = core::new_uuid();
  std::string project;

  void SetUp() override {
    MigrationsTest::SetUp();
    migrate(*store, app_migrations());
    project = std::get<std::string>(
        store
            ->execute("INSERT INTO projects (user_id, name, db_provider, db_type) "
                      "VALUES ($1, 'P', 'neon', 'postgres') RETURNING id",
                      {user})
            .rows[0][0]);
  }

  std::string code_of(const std::string& sql, const std::vector<Value>& params = {}) {
    try {
      store->execute(sql, params);
    } catch (const StoreError& e) {
      return e.code;
    }
    return "ok";
  }
};

TEST_F(AppSchemaTest, DefaultsGiveUuidsAndCanonicalTimes) {
  const Result r = store->execute("SELECT id, created_at, theme_color FROM projects");
  ASSERT_EQ(r.rows.size(), 1u);
  const auto& id = std::get<std::string>(r.rows[0][0]);
  EXPECT_EQ(core::normalize_uuid(id), id);
  const auto& created = std::get<std::string>(r.rows[0][1]);
  EXPECT_EQ(normalize_timestamp(created), created);
  EXPECT_EQ(std::get<std::string>(r.rows[0][2]), "blue");
}

TEST_F(AppSchemaTest, ChecksGuardTheValues) {
  EXPECT_EQ(code_of("INSERT INTO profiles (user_id, base_currency) VALUES ($1, 'usd')", {user}),
            "23514");
  EXPECT_EQ(code_of("INSERT INTO profiles (user_id, base_currency) VALUES ($1, 'KES')", {user}),
            "ok");
  EXPECT_EQ(code_of("UPDATE projects SET mysql_password = 'secret'"), "23514");
  EXPECT_EQ(code_of("UPDATE projects SET name = '   '"), "23514");
  EXPECT_EQ(code_of("UPDATE projects SET theme_color = 'puce'"), "23514");
  EXPECT_EQ(code_of("INSERT INTO notifications (user_id, title, metadata) VALUES ($1, 't', '{x')",
                    {user}),
            "23514");
}

TEST_F(AppSchemaTest, UpdatedAtFollowsChangesUnlessSetExplicitly) {
  store->execute("UPDATE projects SET updated_at = '2000-01-01T00:00:00.000Z'");
  store->execute("UPDATE projects SET name = 'Renamed'");
  const auto touched =
      std::get<std::string>(store->execute("SELECT updated_at FROM projects").rows[0][0]);
  EXPECT_GT(touched, "2020-01-01");
  store->execute("UPDATE projects SET updated_at = '2001-01-01T00:00:00.000Z', name = 'Again'");
  EXPECT_EQ(std::get<std::string>(store->execute("SELECT updated_at FROM projects").rows[0][0]),
            "2001-01-01T00:00:00.000Z");
}

TEST_F(AppSchemaTest, DeletingAProjectRemovesItsRows) {
  store->execute(
      "INSERT INTO db_query_logs (db_connection_id, query, status) VALUES ($1, 'q', 'success')",
      {project});
  store->execute("INSERT INTO project_credentials (project_id, ciphertext) VALUES ($1, 'c')",
                 {project});
  store->execute("INSERT INTO feedbacks (type, content, project_id) VALUES ('problem', 'x', $1)",
                 {project});
  store->execute("DELETE FROM projects WHERE id = $1", {project});
  EXPECT_EQ(std::get<std::int64_t>(store->execute("SELECT count(*) FROM db_query_logs").rows[0][0]),
            0);
  EXPECT_EQ(
      std::get<std::int64_t>(store->execute("SELECT count(*) FROM project_credentials").rows[0][0]),
      0);
  // Feedback outlives the project, without the link.
  const Result fb = store->execute("SELECT project_id FROM feedbacks");
  ASSERT_EQ(fb.rows.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fb.rows[0][0]));
}

TEST_F(AppSchemaTest, ApprovalEntriesMoveOnlyForward) {
  const auto conversation = std::get<std::string>(
      store
          ->execute(
              "INSERT INTO agent_conversations (user_id, project_id) VALUES ($1, $2) RETURNING id",
              {user, project})
          .rows[0][0]);
  const auto message = std::get<std::string>(
      store
          ->execute("INSERT INTO agent_messages (conversation_id, role, action) VALUES ($1, "
                    "'assistant', '{\"queued\":true,\"type\":\"delete\"}') RETURNING id",
                    {conversation})
          .rows[0][0]);
  const auto entry = std::get<std::string>(
      store
          ->execute("INSERT INTO agent_approval_queue (project_id, message_id, action_type, "
                    "preview_sql) VALUES ($1, $2, 'delete', 'DELETE FROM t') RETURNING id",
                    {project, message})
          .rows[0][0]);
  const std::string set = "UPDATE agent_approval_queue SET ";
  EXPECT_EQ(code_of(set + "preview_sql = 'DROP TABLE t' WHERE id = $1", {entry}), "P0001");
  EXPECT_EQ(code_of(set + "status = 'executed' WHERE id = $1", {entry}), "P0001");
  EXPECT_EQ(code_of(set + "status = 'approved' WHERE id = $1", {entry}), "ok");
  EXPECT_EQ(code_of(set + "status = 'approved' WHERE id = $1", {entry}), "P0001");  // twice
  EXPECT_EQ(
      code_of(set + "status = 'failed', execution_result = '{\"error\":\"boom\"}' WHERE id = $1",
              {entry}),
      "ok");
  EXPECT_EQ(code_of(set + "status = 'pending' WHERE id = $1", {entry}), "P0001");
  const auto action = std::get<std::string>(
      store->execute("SELECT action FROM agent_messages WHERE id = $1", {message}).rows[0][0]);
  EXPECT_NE(action.find("\"queued\":false"), std::string::npos) << action;
  EXPECT_NE(action.find("\"error\":\"boom\""), std::string::npos) << action;
}

}  // namespace
}  // namespace varnel::store
