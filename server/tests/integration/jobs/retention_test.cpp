// The daily retention on both store dialects: old log rows go in batches, recent ones and the
// health history stay.
#include <chrono>

#include "core/ids.hpp"
#include "core/time_text.hpp"
#include "jobs/retention.hpp"
#include "rest/rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

using namespace std::chrono_literals;
using Days = std::chrono::duration<int, std::ratio<86400>>;

class RetentionTest : public RestTest {};

TEST_P(RetentionTest, RemovesOnlyRowsPastTheirKeepingTime) {
  const auto now = std::chrono::system_clock::now();
  const std::string owner = user();
  const std::string project =
      cell(db->execute("INSERT INTO projects (user_id, name, db_provider, db_type) "
                       "VALUES ($1, 'Shop', 'neon', 'postgres') RETURNING id",
                       {owner})
               .rows.at(0)
               .at(0));
  auto at = [&](int days_ago, std::chrono::minutes shift = 0min) {
    return core::iso_utc_ms(now - Days(days_ago) + shift);
  };
  // Per table: rows just inside and just outside the keeping time, enough of the old ones to
  // need several batches.
  for (int i = 0; i < 5; ++i) {
    db->execute("INSERT INTO project_logs (project_id, message, created_at) VALUES ($1, 'old', $2)",
                {project, at(31)});
    db->execute(
        "INSERT INTO db_query_logs (db_connection_id, query, status, created_at) "
        "VALUES ($1, 'SELECT 1', 'success', $2)",
        {project, at(30, -1min)});
    db->execute(
        "INSERT INTO edge_function_sandbox_runs (project_id, user_id, function_slug, created_at) "
        "VALUES ($1, $2, 'hello', $3)",
        {project, owner, at(45)});
    db->execute(
        "INSERT INTO keep_alive_pings (project_id, status, pinged_at) VALUES ($1, 'success', $2)",
        {project, at(91)});
    db->execute(
        "INSERT INTO project_health_snapshots (project_id, user_id, status, checked_at) "
        "VALUES ($1, $2, 'healthy', $3)",
        {project, owner, at(400)});
  }
  db->execute("INSERT INTO project_logs (project_id, message, created_at) VALUES ($1, 'new', $2)",
              {project, at(30, 1min)});
  db->execute(
      "INSERT INTO db_query_logs (db_connection_id, query, status, created_at) "
      "VALUES ($1, 'SELECT 2', 'success', $2)",
      {project, at(1)});
  db->execute(
      "INSERT INTO edge_function_sandbox_runs (project_id, user_id, function_slug, created_at) "
      "VALUES ($1, $2, 'hello', $3)",
      {project, owner, at(29)});
  db->execute(
      "INSERT INTO keep_alive_pings (project_id, status, pinged_at) VALUES ($1, 'success', $2)",
      {project, at(60)});

  const auto removed = jobs::apply_retention(*db, now, 2);
  EXPECT_EQ(removed, (std::vector<std::int64_t>{5, 5, 5, 5}));

  struct Left {
    const char* table;
    const char* project_column;
    int rows;
  };
  for (const Left left :
       {Left{"project_logs", "project_id", 1}, Left{"db_query_logs", "db_connection_id", 1},
        Left{"edge_function_sandbox_runs", "project_id", 1},
        Left{"keep_alive_pings", "project_id", 1},
        Left{"project_health_snapshots", "project_id", 5}}) {
    EXPECT_EQ(cell(db->execute(std::string("SELECT count(*) FROM ") + left.table + " WHERE " +
                                   left.project_column + " = $1",
                               {project})
                       .rows.at(0)
                       .at(0)),
              std::to_string(left.rows))
        << left.table;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RetentionTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_name);

}  // namespace
}  // namespace varnel::rest_it
