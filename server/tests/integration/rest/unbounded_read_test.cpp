// The health pages read every snapshot without a limit, oldest first, and take the last rows as
// the latest state. A hidden row cap would silently drop exactly those newest rows, so a read
// without `limit` must answer every visible row.
#include "rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

class UnboundedRead : public RestTest {};

TEST_P(UnboundedRead, AReadWithoutLimitAnswersEveryRowUpToTheNewest) {
  const std::string me = user(), other = user();
  const std::string mine = project_of(me), theirs = project_of(other);
  constexpr int kRows = 2500;  // past the 1,000 rows hosted backends commonly cap at
  auto session = db->session();
  session->begin();
  for (int i = 0; i < kRows; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-01-%02dT%02d:%02d:00.000Z", 1 + i / 1440, i / 60 % 24,
                  i % 60);
    session->execute(
        "INSERT INTO project_health_snapshots (project_id, user_id, status, db_size_mb, "
        "checked_at) VALUES ($1, $2, 'healthy', $3, $4)",
        {mine, me, static_cast<double>(i), std::string(at)});
  }
  session->execute(
      "INSERT INTO project_health_snapshots (project_id, user_id, status) VALUES "
      "($1, $2, 'warning')",
      {theirs, other});
  session->commit();

  const Reply r = get("project_health_snapshots", "select=*&order=checked_at.asc", me);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  const auto rows = r.rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(rows.back().at("db_size_mb").to_number<double>(), kRows - 1);
  EXPECT_EQ(rows.front().at("db_size_mb").to_number<double>(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, UnboundedRead, kBothDialects, dialect_name);

}  // namespace
}  // namespace varnel::rest_it
