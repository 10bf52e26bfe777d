// Row-level access over every table a client can reach: user B can neither read nor change
// user A's rows in any way the protocol offers, and an anonymous request sees nothing private.
#include <functional>

#include "core/ids.hpp"
#include "rest/registry.hpp"
#include "rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

using Values = std::map<std::string, store::Value>;

// One user with a project and a conversation in it, so that a row of every table can point at
// something this user owns.
struct Owners {
  std::string user;
  std::string project;
  std::string conversation;
};

// A valid row of each table belonging to `o` (what the backend or the interface would write).
Values row_of(const std::string& table, const Owners& o) {
  // Tables missing from this map yield empty Values, which the test asserts against, so each
  // registry table needs an entry here. The project_members row names a fresh uuid as the member,
  // not o.user.
  const store::Value u = o.user, p = o.project;
  const std::map<std::string, Values> rows{
      {"profiles", {{"user_id", u}}},
      {"db_schema_cache", {{"db_connection_id", p}}},
      {"schema_sync_jobs", {{"db_connection_id", p}}},
      {"project_connection_status",
       {{"project_id", p},
        {"checked_at", std::string("2026-12-01T00:00:00.000Z")},
        {"ok", false},
        {"reason", std::string("refused")}}},
      {"db_query_logs",
       {{"db_connection_id", p},
        {"query", std::string("select 1")},
        {"status", std::string("success")}}},
      {"deleted_records_archive",
       {{"project_id", p}, {"user_id", u}, {"table_name", std::string("orders")}}},
      {"user_resources",
       {{"user_id", u},
        {"resource_type", std::string("terms")},
        {"resource_url", std::string("/r")}}},
      {"feedbacks",
       {{"user_id", u},
        {"type", std::string("problem")},
        {"content", std::string("x")},
        {"project_id", p}}},
      {"error_reports", {{"user_id", u}, {"error_ref", std::string("ERR-abcd1234")}}},
      {"notifications", {{"user_id", u}, {"project_id", p}, {"title", std::string("t")}}},
      {"project_logs", {{"project_id", p}, {"message", std::string("m")}}},
      {"support_tickets",
       {{"user_id", u}, {"subject", std::string("s")}, {"message", std::string("m")}}},
      {"project_health_snapshots",
       {{"project_id", p}, {"user_id", u}, {"status", std::string("healthy")}}},
      {"job_schedules",
       {{"user_id", u},
        {"project_id", p},
        {"name", std::string("j")},
        {"schedule_cron", std::string("* * * * *")},
        {"action_key", std::string("a")}}},
      {"migration_runs",
       {{"user_id", u},
        {"project_id", p},
        {"migration_name", std::string("m")},
        {"sql_text", std::string("select 1")}}},
      {"project_members", {{"project_id", p}, {"user_id", store::Value(core::new_uuid())}}},
      {"edge_function_deployments",
       {{"project_id", p},
        {"user_id", u},
        {"function_slug", std::string("f")},
        {"function_name", std::string("f")},
        {"code", std::string("c")}}},
      {"edge_function_test_cases",
       {{"project_id", p}, {"user_id", u}, {"function_slug", std::string("f")}}},
      {"edge_function_sandbox_runs",
       {{"project_id", p}, {"user_id", u}, {"function_slug", std::string("f")}}},
      {"agent_runs", {{"project_id", p}, {"user_id", u}, {"run_type", std::string("scan")}}},
      {"agent_health_scores", {{"project_id", p}, {"health_score", std::int64_t{50}}}},
      {"agent_insights",
       {{"project_id", p},
        {"severity", std::string("low")},
        {"type", std::string("schema")},
        {"message", std::string("m")},
        {"fix_status", std::string("pending_approval")},
        {"approval_required", true}}},
      {"agent_reports", {{"project_id", p}, {"report_type", std::string("health")}}},
      {"agent_messages",
       {{"conversation_id", store::Value(o.conversation)},
        {"role", std::string("user")},
        {"content", std::string("hi")}}},
      {"agent_approval_queue",
       {{"project_id", p},
        {"action_type", std::string("delete")},
        {"preview_sql", std::string("DELETE FROM t")}}},
      {"agent_tool_logs",
       {{"project_id", p}, {"tool_name", std::string("t")}, {"category", std::string("schema")}}},
      {"playground_scenarios", {{"project_id", p}, {"user_id", u}, {"name", std::string("n")}}},
      {"project_finance_preferences", {{"user_id", u}, {"project_id", p}}},
      {"project_cost_snapshots",
       {{"project_id", p}, {"user_id", u}, {"snapshot_date", std::string("2024-01-01")}}},
  };
  const auto it = rows.find(table);
  return it == rows.end() ? Values{} : it->second;
}

// A JSON body from row values, keeping the columns a client may insert.
boost::json::object body_of(const rest::Table& t, const Values& values) {
  // Only string, int64 and bool values are copied, so a double value never reaches the body.
  boost::json::object o;
  for (const auto& [name, v] : values) {
    if (!t.can_insert(name)) continue;
    if (const auto* s = std::get_if<std::string>(&v)) o[name] = *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) o[name] = *i;
    if (const auto* b = std::get_if<bool>(&v)) o[name] = *b;
  }
  return o;
}

boost::json::value sample(rest::ColumnType type, const std::string& column) {
  // status and fix_status get "approved" whatever their type. Every other column gets a value that
  // fits its type.
  if (column == "fix_status" || column == "status") return "approved";
  switch (type) {
    case rest::ColumnType::boolean:
      return true;
    case rest::ColumnType::integer:
    case rest::ColumnType::floating:
    case rest::ColumnType::numeric:
      return 7;
    case rest::ColumnType::timestamp:
      return "2030-01-01T00:00:00Z";
    case rest::ColumnType::date:
      return "2030-01-01";
    case rest::ColumnType::json:
      return boost::json::object{{"changed", true}};
    case rest::ColumnType::uuid:
      return boost::json::string(core::new_uuid());
    default:
      return "changed";
  }
}

class RowAccess : public RestTest {
 protected:
  // Each call makes a new user, so owners never share rows.
  Owners make_owner() {
    Owners o;
    o.user = user();
    o.project = project_of(o.user);
    o.conversation = seed("agent_conversations", {{"user_id", o.user}, {"project_id", o.project}});
    return o;
  }

  // Joins every cell of the row with "|" separators. The result is empty once the row is gone, so
  // comparing snapshots catches both changes and deletions.
  std::string snapshot(const std::string& table, const std::string& id) {
    const auto r = db->execute("SELECT * FROM \"" + table + "\" WHERE id = $1", {id});
    std::string out;
    for (const auto& row : r.rows) {
      for (const auto& v : row) out += cell(v) + "|";
    }
    return out;
  }
};

TEST_P(RowAccess, NobodyReadsOrChangesAnotherUsersRows) {
  // A fresh A and B for each table keep the rows written while testing earlier tables out of later
  // checks.
  for (const auto& t : rest::Registry::app().tables()) {
    SCOPED_TRACE(t.name);
    const Owners a = make_owner();
    const Owners b = make_owner();
    std::string row;
    // make_owner has already created these two rows, so they are reused rather than seeded.
    if (t.name == "projects") {
      row = a.project;
    } else if (t.name == "agent_conversations") {
      row = a.conversation;
    } else {
      const Values values = row_of(t.name, a);
      ASSERT_FALSE(values.empty()) << "no seed row for a table of the registry";
      row = seed(t.name, values);
    }
    const std::string before = snapshot(t.name, row);
    const std::string by_id = "id=eq." + row;

    // Readable tables must filter A's row out for B, answering 200 with no rows rather than
    // refusing. Tables with no read rule must refuse with 403 when signed in and 401 when
    // anonymous.
    if (t.select) {
      // Control: the owner does see it, so the refusals below mean something.
      EXPECT_EQ(get(t.name, by_id, a.user).rows().size(), 1u);
      const Reply other = get(t.name, by_id, b.user);
      EXPECT_EQ(other.status, 200);
      EXPECT_TRUE(other.rows().empty());
      const Reply everything = get(t.name, "", b.user);
      for (const auto& r : everything.rows()) {
        EXPECT_NE(r.as_object().at("id").as_string(), row);
      }
      const Reply anonymous = get(t.name, by_id, "");
      EXPECT_EQ(anonymous.status, 200);
      EXPECT_TRUE(anonymous.rows().empty());
      // A count does not give the row away either.
      EXPECT_EQ(get(t.name, by_id, b.user, {{"prefer", "count=exact"}}).header("Content-Range"),
                "*/0");
    } else {
      EXPECT_EQ(get(t.name, by_id, b.user).status, 403);
      EXPECT_EQ(get(t.name, by_id, "").status, 401);
    }

    // Update: refused outright, or matching nothing.
    boost::json::object change;
    // With no updatable column, the PATCH sets id instead, which should take the refusal path.
    if (!t.updatable.empty()) {
      const auto& col = t.updatable.front();
      change[col] = sample(t.column(col)->type, col);
    } else {
      change["id"] = core::new_uuid();
    }
    const Reply patch = call("PATCH", t.name, by_id, b.user, boost::json::serialize(change),
                             {{"prefer", "return=representation"}});
    // Either the read rule hid the row, giving 200 with no rows, or the write was refused with
    // SQLSTATE 42501, insufficient_privilege.
    if (patch.status == 200) {
      EXPECT_TRUE(patch.rows().empty());
    } else {
      EXPECT_EQ(patch.status, 403);
      EXPECT_EQ(patch.code(), "42501");
    }
    // The owner column cannot be handed to someone else either.
    if (t.column("user_id") && t.update) {
      const Reply give = call("PATCH", t.name, by_id, a.user,
                              boost::json::serialize(boost::json::object{{"user_id", b.user}}));
      EXPECT_EQ(give.status, 403);
      EXPECT_EQ(give.code(), "42501");
    }

    // Without a representation nothing is read back, so only the write rule stands between.
    const int blind = call("PATCH", t.name, by_id, b.user, boost::json::serialize(change)).status;
    EXPECT_TRUE(blind == 204 || blind == 403) << blind;
    EXPECT_EQ(snapshot(t.name, row), before) << "B changed A's row";
    const int blind_delete = call("DELETE", t.name, by_id, b.user).status;
    EXPECT_TRUE(blind_delete == 204 || blind_delete == 403) << blind_delete;
    EXPECT_EQ(snapshot(t.name, row), before) << "B deleted A's row";

    // With a representation, an accepted delete must still return no rows.
    const Reply del =
        call("DELETE", t.name, by_id, b.user, "", {{"prefer", "return=representation"}});
    if (del.status == 200) {
      EXPECT_TRUE(del.rows().empty());
    } else {
      EXPECT_EQ(del.status, 403);
    }
    const int anonymous_delete = call("DELETE", t.name, by_id, "").status;
    EXPECT_TRUE(anonymous_delete == 204 || anonymous_delete == 401) << anonymous_delete;

    // Insertable tables get three kinds of check: upserts aimed at A's id, forged owner columns,
    // and a control insert of B's own row.
    if (t.insert) {
      Values mine = row_of(t.name, b);
      boost::json::object body = body_of(t, mine);
      // Taking over A's row through an upsert on its key.
      boost::json::object takeover = body;
      takeover["id"] = row;
      const Reply upsert = call("POST", t.name, "", b.user, boost::json::serialize(takeover),
                                {{"prefer", "resolution=merge-duplicates,return=representation"}});
      EXPECT_EQ(upsert.status, 403) << upsert.body;
      EXPECT_EQ(upsert.code(), "42501");
      // ignore-duplicates skips the conflicting row, so the insert succeeds with nothing returned.
      const Reply ignore = call("POST", t.name, "", b.user, boost::json::serialize(takeover),
                                {{"prefer", "resolution=ignore-duplicates,return=representation"}});
      EXPECT_TRUE(ignore.status == 201 && ignore.rows().empty()) << ignore.body;

      // Writing a row in A's name, or into A's project.
      for (const char* column : {"user_id", "project_id"}) {
        if (!t.can_insert(column)) continue;
        boost::json::object forged = body;
        forged[column] = column == std::string("user_id") ? a.user : a.project;
        const Reply r = call("POST", t.name, "", b.user, boost::json::serialize(forged));
        // feedbacks accepts a project_id that is not the caller's.
        if (t.name == "feedbacks" && column == std::string("project_id")) {
          EXPECT_EQ(r.status, 201);  // kept, without the foreign project (checked elsewhere)
        } else {
          EXPECT_EQ(r.status, 403) << column << " " << r.body;
          EXPECT_EQ(r.code(), "42501");
        }
      }
      // Control: B's own row goes in, and is filled with B's id when left out.
      boost::json::object own = body;
      // user_id is left out so the service has to fill it with the caller's id.
      own.erase("user_id");
      const Reply ok = call("POST", t.name, "", b.user, boost::json::serialize(own));
      EXPECT_EQ(ok.status, 201) << ok.body;
      // feedbacks is left out of the anonymous refusal check.
      if (t.name != "feedbacks") {
        const Reply anonymous = call("POST", t.name, "", "", boost::json::serialize(own));
        EXPECT_EQ(anonymous.status, 401) << anonymous.body;
      }
    } else {
      // Tables with no insert rule refuse any body with 403 and 42501.
      const Reply r =
          call("POST", t.name, "", b.user, boost::json::serialize(body_of(t, row_of(t.name, b))));
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.code(), "42501");
    }

    // This runs after B's own inserts too, so nothing in the whole sequence may have touched A's
    // row.
    EXPECT_EQ(snapshot(t.name, row), before) << "A's row changed";
  }
}

// The member is given the developer role, and the reader is seeded without a role, so it takes the
// table's default.
TEST_P(RowAccess, MembersReadTheProjectButOnlyTheOwnerChangesIt) {
  const Owners owner = make_owner();
  const std::string member = user();
  seed("project_members",
       {{"project_id", owner.project}, {"user_id", member}, {"role", std::string("developer")}});
  seed("project_logs", {{"project_id", owner.project}, {"message", std::string("hello")}});
  const std::string insight =
      seed("agent_insights", {{"project_id", owner.project},
                              {"severity", std::string("high")},
                              {"type", std::string("schema")},
                              {"message", std::string("m")},
                              {"fix_status", std::string("pending_approval")}});

  EXPECT_EQ(get("projects", "id=eq." + owner.project, member).rows().size(), 1u);
  EXPECT_EQ(get("project_logs", "project_id=eq." + owner.project, member).rows().size(), 1u);
  const Reply rename = call("PATCH", "projects", "id=eq." + owner.project, member,
                            R"({"name":"mine now"})", {{"prefer", "return=representation"}});
  EXPECT_TRUE(rename.rows().empty());
  // The delete answers 204, but the count below shows the project is still there.
  EXPECT_EQ(call("DELETE", "projects", "id=eq." + owner.project, member).status, 204);
  EXPECT_EQ(count("SELECT count(*) FROM projects WHERE id = $1", {owner.project}), 1);
  // A developer may decide a finding; a read-only member may not.
  const std::string reader = user();
  seed("project_members", {{"project_id", owner.project}, {"user_id", reader}});
  // The reader's PATCH matches nothing, while the developer's returns the updated insight.
  EXPECT_TRUE(call("PATCH", "agent_insights", "id=eq." + insight, reader,
                   R"({"fix_status":"approved"})", {{"prefer", "return=representation"}})
                  .rows()
                  .empty());
  EXPECT_EQ(call("PATCH", "agent_insights", "id=eq." + insight, member,
                 R"({"fix_status":"approved"})", {{"prefer", "return=representation"}})
                .rows()
                .size(),
            1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, RowAccess, kBothDialects, dialect_name);

}  // namespace
}  // namespace varnel::rest_it
