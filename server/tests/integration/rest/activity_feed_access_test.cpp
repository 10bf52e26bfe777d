// The activity feed reads four tables newest first with a limit and no user filter; row-level
// access must pick the caller's rows before the limit, or another user's newer rows would crowd
// the caller's own out (or show up).
#include "rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

struct FeedRead {
  const char* table;
  const char* query;         // as the feed sends it
};

const FeedRead kReads[] = {
    {"schema_sync_jobs",
     "select=id,status,error,started_at,completed_at&order=started_at.desc&limit=3"},
    {"db_query_logs",
     "select=id,query,status,execution_time_ms,created_at&order=created_at.desc&limit=3"},
    {"project_logs",
     "select=id,level,source,message,metadata,created_at&order=created_at.desc&limit=3"},
    {"notifications",
     "select=id,title,message,notification_type,created_at&order=created_at.desc&limit=3"},
};

class ActivityFeedAccess : public RestTest {
 protected:
  // A row of `read.table` for this owner at `at`.
  std::string add(const FeedRead& read, const std::string& user, const std::string& project,
                  const std::string& at) {
    const std::string table = read.table;
    if (table == "schema_sync_jobs")
      return seed(table, {{"db_connection_id", project}, {"started_at", at}});
    if (table == "db_query_logs")
      return seed(table, {{"db_connection_id", project},
                          {"query", std::string("select 1")},
                          {"status", std::string("success")},
                          {"created_at", at}});
    if (table == "project_logs")
      return seed(table, {{"project_id", project},
                          {"user_id", user},
                          {"message", std::string("m")},
                          {"created_at", at}});
    return seed(table, {{"user_id", user},
                        {"project_id", project},
                        {"title", std::string("t")},
                        {"created_at", at}});
  }
};

TEST_P(ActivityFeedAccess, AReadWithoutFilterSeesOnlyTheCallersRowsBeforeTheLimit) {
  for (const auto& read : kReads) {
    SCOPED_TRACE(read.table);
    const std::string me = user(), other = user();
    const std::string mine = project_of(me), theirs = project_of(other);
    // My two rows are older than every one of the other user's five.
    const std::vector<std::string> own = {add(read, me, mine, "2026-01-01T08:00:00.000Z"),
                                          add(read, me, mine, "2026-01-01T09:00:00.000Z")};
    for (int i = 0; i < 5; ++i) {
      add(read, other, theirs, "2026-01-02T0" + std::to_string(i) + ":00:00.000Z");
    }
    const Reply r = get(read.table, read.query, me);
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    for (const auto& row : r.rows()) ids.emplace_back(row.at("id").as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{own[1], own[0]}));
    // Without a session there is nothing to see.
    const Reply anonymous = get(read.table, read.query, "");
    EXPECT_EQ(anonymous.status, 200);
    EXPECT_TRUE(anonymous.rows().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ActivityFeedAccess, kBothDialects, dialect_name);

}  // namespace
}  // namespace varnel::rest_it
