// The table protocol as the stock client speaks it: reads with filters, order, paging and
// counts; single-object answers; inserts, upserts, updates and deletes; error shapes. Each test
// runs on both stores and expects the same answer.
#include "core/ids.hpp"
#include "rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

namespace json = boost::json;

class Protocol : public RestTest {};

// Joins the chosen column of each row with a trailing comma, e.g. titles n1 and n2 give "n1,n2,",
// and no rows give "". This lets cases write an empty result as "". at and as_string throw if a
// row lacks the key or the value is not a string.
std::string ids(const Reply& r, const std::string& key = "title") {
  std::string out;
  for (const auto& row : r.rows()) out += std::string(row.as_object().at(key).as_string()) + ",";
  return out;
}

TEST_P(Protocol, FiltersOrderAndPaging) {
  const std::string me = user();
  const std::string project = project_of(me);
  // Five notifications n0 to n4. n0 to n2 carry the project and n3 and n4 have a null project. Odd
  // i (n1, n3) are read. created_at runs from May 1 to May 5 2024 at 10:00 UTC, so n0 is the
  // oldest.
  for (int i = 0; i < 5; ++i) {
    seed("notifications", {{"user_id", me},
                           {"project_id", i < 3 ? store::Value(project) : store::Value()},
                           {"title", "n" + std::to_string(i)},
                           {"is_read", i % 2 == 1},
                           {"created_at", "2024-05-0" + std::to_string(i + 1) + "T10:00:00.000Z"}});
  }
  // In the null-order cases, nullsfirst puts n3 and n4 ahead, and title.desc then orders each
  // group. nullslast with title ascending gives n0 to n4, because n0 to n2 share one project.
  struct Case {
    // Expected titles in result order, each followed by a comma, as ids builds them.
    std::string query;
    std::string titles;
  };
  // %2B is an encoded '+', which would otherwise decode as a space. gt 2024-05-02T12:00+03:00 is
  // 09:00 UTC, so n1 (May 2 10:00 UTC) qualifies and sorts first. At 14:00+03:00, which is 11:00
  // UTC, n1 is excluded and n2 comes first. gte May 3 and lt May 5 midnight keep n2 and n3.
  const Case cases[] = {
      {"order=created_at.desc", "n4,n3,n2,n1,n0,"},
      {"order=created_at.asc&limit=2&offset=1", "n1,n2,"},
      {"is_read=eq.false&order=title", "n0,n2,n4,"},
      {"is_read=is.true&order=title", "n1,n3,"},
      {"project_id=is.null&order=title", "n3,n4,"},
      {"project_id=not.is.null&order=title.desc", "n2,n1,n0,"},
      {"title=in.(n1,n4,zz)&order=title", "n1,n4,"},
      {"title=not.in.(n1,n4)&order=title", "n0,n2,n3,"},
      {"created_at=gte.2024-05-03&created_at=lt.2024-05-05T00:00:00%2B00:00&order=title", "n2,n3,"},
      {"created_at=gt.2024-05-02T12:00:00%2B03:00&order=title&limit=1", "n1,"},
      {"created_at=gt.2024-05-02T14:00:00%2B03:00&order=title&limit=1", "n2,"},
      {"or=(title.eq.n0,and(is_read.is.true,title.neq.n1))&order=title", "n0,n3,"},
      {"not.or=(title.eq.n0,title.eq.n1)&order=title", "n2,n3,n4,"},
      {"title=like.N*&order=title", ""},
      {"title=ilike.N*&order=title&limit=2", "n0,n1,"},
      {"order=project_id.asc.nullsfirst,title.desc", "n4,n3,n2,n1,n0,"},
      {"order=project_id.desc.nullslast,title", "n0,n1,n2,n3,n4,"},
  };
  for (const auto& c : cases) {
    const Reply r = get("notifications", c.query + "&select=title", me);
    EXPECT_EQ(r.status, 200) << c.query << " " << r.body;
    // like is case-sensitive, so "N*" matches none of the lower-case titles, while ilike matches
    // all five and the limit keeps n0 and n1.
    EXPECT_EQ(ids(r), c.titles) << c.query;
  }
}

TEST_P(Protocol, CountsRangesAndHead) {
  const std::string me = user();
  for (int i = 0; i < 12; ++i) {
    seed("notifications", {{"user_id", me}, {"title", "t" + std::to_string(100 + i)}});
  }
  const std::vector<std::pair<std::string, std::string>> count{{"prefer", "count=exact"}};
  // limit 5 with offset 5 covers rows 5 to 9 of 12, so the answer is partial (206) and
  // Content-Range reads "5-9/12".
  Reply r = get("notifications", "select=id&order=title&limit=5&offset=5", me, count);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.header("Content-Range"), "5-9/12");
  EXPECT_EQ(r.rows().size(), 5u);

  r = get("notifications", "select=id&order=title", me, count);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Range"), "0-11/12");
  r = get("notifications", "select=id&title=eq.none", me, count);
  EXPECT_EQ(r.header("Content-Range"), "*/0");
  // Without a count preference the total is "*", while the bounds still show the three rows sent.
  r = get("notifications", "select=id&limit=3", me);
  EXPECT_EQ(r.header("Content-Range"), "0-2/*");
  // A Range of 10-19 is cut to the two remaining rows, 10-11, and count=planned still reports a
  // total of 12 here.
  r = get("notifications", "select=id&order=title", me,
          {{"prefer", "count=planned"}, {"range", "10-19"}});
  EXPECT_EQ(r.header("Content-Range"), "10-11/12");
  // Offset 20 lies past all 12 rows, an unsatisfiable range: 416 with PGRST103.
  r = get("notifications", "select=id&offset=20", me, count);
  EXPECT_EQ(r.status, 416);
  EXPECT_EQ(r.code(), "PGRST103");

  // HEAD answers with headers and an empty body but still carries the count.
  r = call("HEAD", "notifications", "select=id", me, "", count);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.header("Content-Range"), "0-11/12");
}

TEST_P(Protocol, SingleObjectAnswers) {
  const std::string me = user();
  seed("profiles", {{"user_id", me}, {"display_name", std::string("Ada")}});
  // This Accept type asks for one JSON object instead of an array; zero or several rows are an
  // error.
  const std::vector<std::pair<std::string, std::string>> object{
      {"accept", "application/vnd.pgrst.object+json"}};
  Reply r =
      get("profiles", "select=id,display_name,onboarding_completed&user_id=eq." + me, me, object);
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.json.is_object()) << r.body;
  EXPECT_EQ(r.json.at("display_name"), "Ada");
  EXPECT_EQ(r.json.at("onboarding_completed"), false);
  EXPECT_NE(r.header("Content-Type").find("vnd.pgrst.object+json"), std::string::npos);

  // Filters on another user's id, whose profile the caller does not see, so zero rows give 406
  // with PGRST116.
  r = get("profiles", "user_id=eq." + user(), me, object);
  EXPECT_EQ(r.status, 406);
  EXPECT_EQ(r.json, json::parse(R"({"code":"PGRST116","details":"The result contains 0 rows",
      "hint":null,"message":"JSON object requested, multiple (or no) rows returned"})"));

  seed("notifications", {{"user_id", me}, {"title", std::string("a")}});
  seed("notifications", {{"user_id", me}, {"title", std::string("b")}});
  r = get("notifications", "select=id", me, object);
  EXPECT_EQ(r.status, 406);
  EXPECT_EQ(r.json.at("details"), "The result contains 2 rows");
  // The same failure on a write rolls the write back.
  r = call("PATCH", "notifications", "user_id=eq." + me, me, R"({"is_read":true})",
           {{"accept", "application/vnd.pgrst.object+json"}, {"prefer", "return=representation"}});
  EXPECT_EQ(r.status, 406);
  // No notification is read afterwards, so the PATCH that matched two rows was undone.
  EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE user_id = $1 AND is_read", {me}), 0);
}

TEST_P(Protocol, TypedJsonOutput) {
  const std::string me = user();
  const std::string project = project_of(me);
  // The numbers are seeded as a double and an int64, and raw_usage as JSON text. The reply must
  // return them as JSON numbers and a JSON object whichever store runs.
  seed("project_cost_snapshots",
       {{"user_id", me},
        {"project_id", project},
        {"snapshot_date", std::string("2024-02-29")},
        {"monthly_cost_usd", 12.5},
        {"compute_hours", std::int64_t{3}},
        {"raw_usage", std::string(R"({"a":[1,"x",null],"b":{"c":true}})")}});
  const Reply r = get("project_cost_snapshots", "project_id=eq." + project, me);
  ASSERT_EQ(r.rows().size(), 1u) << r.body;
  const auto& row = r.rows()[0].as_object();
  EXPECT_EQ(row.at("snapshot_date"), "2024-02-29");
  EXPECT_EQ(row.at("monthly_cost_usd").to_number<double>(), 12.5);
  // Read through to_number, so an integer and a double answer both compare equal to 3.
  EXPECT_EQ(row.at("compute_hours").to_number<double>(), 3.0);
  EXPECT_EQ(row.at("raw_usage"), json::parse(R"({"a":[1,"x",null],"b":{"c":true}})"));
  // egress_gb was not seeded, so it comes back as JSON null.
  EXPECT_TRUE(row.at("egress_gb").is_null());
  const std::string created(row.at("created_at").as_string());
  // 24 characters is the form YYYY-MM-DDTHH:MM:SS.mmmZ, e.g. "2024-05-01T10:00:00.120Z", with the
  // T at index 10.
  EXPECT_EQ(created.size(), 24u) << created;
  EXPECT_EQ(created.back(), 'Z');
  EXPECT_EQ(created[10], 'T');
  // Both dialects answer the same text for the same instant.
  seed("notifications", {{"user_id", me},
                         {"title", std::string("t")},
                         {"created_at", std::string("2024-05-01T10:00:00.120Z")}});
  EXPECT_EQ(get("notifications", "select=created_at&title=eq.t", me).rows()[0].at("created_at"),
            "2024-05-01T10:00:00.120Z");
}

TEST_P(Protocol, InsertsFillTheOwnerAndAnswerRepresentations) {
  const std::string me = user();
  const std::string project = project_of(me);
  // user_id is absent from the body, and the reply shows it set to the caller. The name keeps its
  // surrounding spaces, so inserts do not trim.
  Reply r = call("POST", "playground_scenarios", "select=id,name,user_id,inputs", me,
                 R"({"name":"  spaced ","project_id":")" + project + R"(","inputs":{"tiers":[]}})",
                 {{"prefer", "return=representation"}});
  EXPECT_EQ(r.status, 201) << r.body;
  ASSERT_EQ(r.rows().size(), 1u);
  EXPECT_EQ(std::string(r.rows()[0].at("user_id").as_string()), me);
  EXPECT_EQ(r.rows()[0].at("name"), "  spaced ");
  EXPECT_EQ(r.rows()[0].at("inputs"), json::parse(R"({"tiers":[]})"));

  // Without a representation: 201 and nothing in the body.
  r = call("POST", "error_reports", "", me, R"({"error_ref":"ERR-a1b2c3d4","function_name":null})");
  EXPECT_EQ(r.status, 201);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(count("SELECT count(*) FROM error_reports WHERE user_id = $1", {me}), 1);

  // An array with the columns parameter: missing members are null, or the default on request.
  const std::string body = R"([{"project_id":")" + project +
                           R"(","function_slug":"f","name":"one"},{"project_id":")" + project +
                           R"(","function_slug":"f"}])";
  // The second element lacks name. With missing=default it gets the column default "Untitled
  // Test", and method defaults to "POST".
  r = call("POST", "edge_function_test_cases",
           "columns=%22project_id%22,%22function_slug%22,%22name%22&select=name,method", me, body,
           {{"prefer", "return=representation,missing=default"}});
  EXPECT_EQ(r.status, 201) << r.body;
  ASSERT_EQ(r.rows().size(), 2u);
  EXPECT_EQ(r.rows()[0].at("name"), "one");
  EXPECT_EQ(r.rows()[1].at("name"), "Untitled Test");
  EXPECT_EQ(r.rows()[1].at("method"), "POST");
  r = call("POST", "edge_function_test_cases",
           "columns=%22project_id%22,%22function_slug%22,%22name%22", me, body);
  EXPECT_EQ(r.status, 400) << r.body;  // name is NOT NULL, and null was asked for
  EXPECT_EQ(r.code(), "23502");

  // Arrays without columns= must agree on their keys.
  r = call("POST", "edge_function_test_cases", "", me,
           R"([{"function_slug":"a","project_id":")" + project + R"("},{"function_slug":"b"}])");
  // The second object lacks project_id, so the two key sets differ: 400 with PGRST102.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.code(), "PGRST102");
  // An empty array inserts nothing but still answers 201, and the representation is "[]".
  r = call("POST", "edge_function_test_cases", "", me, "[]", {{"prefer", "return=representation"}});
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "[]");
}

TEST_P(Protocol, UpsertsMergeOrIgnoreOnTheirKey) {
  const std::string me = user();
  const std::string project = project_of(me);
  // The two Prefer headers are sent separately, and both must take effect as if they were one
  // comma-separated header.
  const std::vector<std::pair<std::string, std::string>> merge{
      {"prefer", "resolution=merge-duplicates"}, {"prefer", "return=representation"}};
  const std::string query =
      "on_conflict=user_id,project_id&select=display_currency,billing_amount_divisor";
  Reply r = call("POST", "project_finance_preferences", query, me,
                 R"({"user_id":")" + me + R"(","project_id":")" + project +
                     R"(","updated_at":"2024-01-01T00:00:00Z","display_currency":"EUR"})",
                 merge);
  EXPECT_EQ(r.status, 201) << r.body;
  // Same (user_id, project_id) key, changing only billing_amount_divisor. The merged row keeps EUR
  // from the first upsert, and the row count stays 1.
  r = call("POST", "project_finance_preferences", query, me,
           R"({"user_id":")" + me + R"(","project_id":")" + project +
               R"(","updated_at":"2024-01-02T00:00:00Z","billing_amount_divisor":"100"})",
           merge);
  EXPECT_EQ(r.status, 201) << r.body;
  ASSERT_EQ(r.rows().size(), 1u);
  EXPECT_EQ(r.rows()[0].at("display_currency"), "EUR");
  EXPECT_EQ(r.rows()[0].at("billing_amount_divisor"), "100");
  EXPECT_EQ(count("SELECT count(*) FROM project_finance_preferences WHERE user_id = $1", {me}), 1);

  // ignore-duplicates leaves the existing row untouched and returns no representation for it,
  // hence 201 with no rows.
  r = call(
      "POST", "project_finance_preferences", query, me,
      R"({"user_id":")" + me + R"(","project_id":")" + project + R"(","display_currency":"GBP"})",
      {{"prefer", "resolution=ignore-duplicates,return=representation"}});
  EXPECT_EQ(r.status, 201);
  EXPECT_TRUE(r.rows().empty());
  // display_currency is not a unique key, so the conflict target is refused with 42P10.
  r = call("POST", "project_finance_preferences", "on_conflict=display_currency", me,
           R"({"project_id":")" + project + R"("})", merge);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.code(), "42P10");
}

TEST_P(Protocol, UpdatesAndDeletesNeedFiltersAndKeepToAllowedColumns) {
  const std::string me = user();
  const std::string a = seed("notifications", {{"user_id", me}, {"title", std::string("a")}});
  const std::string b = seed("notifications", {{"user_id", me}, {"title", std::string("b")}});
  seed("notifications", {{"user_id", me}, {"title", std::string("c")}});
  Reply r =
      call("PATCH", "notifications", "id=in.(" + a + "," + b + ")&select=title,is_read,read_at", me,
           R"({"is_read":true,"read_at":"2024-06-01T12:00:00+02:00"})",
           {{"prefer", "return=representation"}, {"prefer", "count=exact"}});
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.rows().size(), 2u);
  EXPECT_EQ(r.rows()[0].at("is_read"), true);
  EXPECT_EQ(r.rows()[0].at("read_at"), "2024-06-01T10:00:00.000Z");
  EXPECT_EQ(r.header("Content-Range"), "*/2");

  // title is outside the columns a caller may change on notifications, so the answer is 403 with
  // 42501.
  r = call("PATCH", "notifications", "id=eq." + a, me, R"({"title":"edited"})");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.code(), "42501");
  // A PATCH with no filter would touch every row and is refused with 21000; DELETE below follows
  // the same rule.
  r = call("PATCH", "notifications", "", me, R"({"is_read":false})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.code(), "21000");
  r = call("PATCH", "notifications", "id=eq." + a, me, R"({"no_such_column":1})");
  EXPECT_EQ(r.code(), "PGRST204");
  r = call("PATCH", "profiles", "user_id=eq." + me, me, R"({"onboarding_completed":true})");
  EXPECT_EQ(r.status, 403);

  const std::string p = project_of(me);
  r = call("DELETE", "projects", "", me);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.code(), "21000");
  // The name "P" comes from project_of's default, and the deleted row is returned as the
  // representation.
  r = call("DELETE", "projects", "id=eq." + p + "&select=name", me, "",
           {{"prefer", "return=representation"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(ids(r, "name"), "P,");
  EXPECT_EQ(count("SELECT count(*) FROM projects WHERE id = $1", {p}), 0);
  // Deleting the row again is not an error: 204 with nothing affected.
  r = call("DELETE", "projects", "id=eq." + p, me);
  EXPECT_EQ(r.status, 204);
}

TEST_P(Protocol, RulesOfSpecificTables) {
  const std::string me = user();
  const std::string project = project_of(me);

  // Profile currency: three capital letters.
  seed("profiles", {{"user_id", me}});
  // Lower-case "usd" fails the three-capital-letters check with 23514. "KES" passes, and without
  // return= the update answers 204.
  Reply r = call("PATCH", "profiles", "user_id=eq." + me, me, R"({"base_currency":"usd"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.code(), "23514");
  EXPECT_EQ(call("PATCH", "profiles", "user_id=eq." + me, me, R"({"base_currency":"KES"})").status,
            204);

  // A finding is decided once, to approved or rejected.
  const std::string finding =
      seed("agent_insights", {{"project_id", project},
                              {"severity", std::string("low")},
                              {"type", std::string("data")},
                              {"message", std::string("m")},
                              {"fix_status", std::string("pending_approval")}});
  const std::vector<std::pair<std::string, std::string>> rep{{"prefer", "return=representation"}};
  // From pending_approval only approved or rejected are allowed, so "done" gets 403.
  EXPECT_EQ(
      call("PATCH", "agent_insights", "id=eq." + finding, me, R"({"fix_status":"done"})").status,
      403);
  EXPECT_EQ(
      call("PATCH", "agent_insights", "id=eq." + finding, me, R"({"fix_status":"rejected"})", rep)
          .rows()
          .size(),
      1u);
  // Once rejected, the finding no longer matches as updatable, so approving it changes no row and
  // the representation is empty.
  EXPECT_TRUE(
      call("PATCH", "agent_insights", "id=eq." + finding, me, R"({"fix_status":"approved"})", rep)
          .rows()
          .empty());

  // An approval entry: a second approval fails instead of running the SQL twice.
  const std::string entry =
      seed("agent_approval_queue", {{"project_id", project},
                                    {"action_type", std::string("update")},
                                    {"preview_sql", std::string("UPDATE t SET x = 1")}});
  EXPECT_EQ(call("PATCH", "agent_approval_queue", "id=eq." + entry, me, R"({"status":"approved"})")
                .status,
            204);
  // A second approval of the same entry raises P0001 instead of being accepted again.
  r = call("PATCH", "agent_approval_queue", "id=eq." + entry, me, R"({"status":"approved"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.code(), "P0001");
  r = call(
      "PATCH", "agent_approval_queue", "id=eq." + entry, me,
      R"({"status":"executed","executed_at":"2024-01-01T00:00:00Z","execution_result":{"success":true}})",
      rep);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.rows()[0].at("execution_result"), json::parse(R"({"success":true})"));
  // preview_sql is not a column the caller may update, so the answer is 403.
  EXPECT_EQ(call("PATCH", "agent_approval_queue", "id=eq." + entry, me,
                 R"({"preview_sql":"DROP TABLE t"})")
                .status,
            403);

  // Sandbox runs never keep credentials from the request headers.
  r = call(
      "POST", "edge_function_sandbox_runs", "select=request_payload", me,
      R"({"project_id":")" + project + R"(","function_slug":"f","request_payload":{"method":"POST",
              "headers":{"Authorization":"Bearer secret-token","apikey":"k","X-Custom":"kept"}}})",
      rep);
  EXPECT_EQ(r.status, 201) << r.body;
  // The Authorization and apikey values are stored masked as "***", and other headers are stored
  // unchanged.
  EXPECT_EQ(r.rows()[0].at("request_payload").at("headers"),
            json::parse(R"({"Authorization":"***","apikey":"***","X-Custom":"kept"})"));
  EXPECT_EQ(r.body.find("secret-token"), std::string::npos);

  // Feedback: accepted without a session; the author comes from the token; a project the
  // author cannot reach is dropped rather than stored.
  const std::string stranger_project = project_of(user());
  // An empty token sends the request without a session, and the feedback is still accepted.
  EXPECT_EQ(
      call(
          "POST", "feedbacks", "", "",
          R"({"type":"compliment","content":"nice","contact_allowed":false,"user_email":"anonymous"})")
          .status,
      201);
  // The project belongs to another user. The insert still succeeds, but it stores a null
  // project_id, checked below through the store directly.
  EXPECT_EQ(call("POST", "feedbacks", "", me,
                 R"({"type":"problem","content":"bug","project_id":")" + stranger_project + R"("})")
                .status,
            201);
  const auto stored = db->execute(
      "SELECT user_id, project_id FROM feedbacks WHERE content = 'bug' AND user_id = $1", {me});
  ASSERT_EQ(stored.rows.size(), 1u);
  // Column 1 is project_id, and std::monostate is how the store's Value holds NULL, as in the
  // seeding of nulls above.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(stored.rows[0][1]));
  // An anonymous request that names a user_id is refused with 401 rather than stored with that
  // author.
  EXPECT_EQ(call("POST", "feedbacks", "", "",
                 R"({"type":"problem","content":"x","user_id":")" + me + R"("})")
                .status,
            401);
  // Callers may write feedback but not read it, so a read gets 403.
  EXPECT_EQ(get("feedbacks", "", me).status, 403);
}

TEST_P(Protocol, EmbedsFollowTheEmbeddedTablesRules) {
  const std::string me = user();
  const std::string mine = project_of(me, "Mine");
  const std::string theirs = project_of(user(), "Theirs");
  seed("notifications", {{"user_id", me}, {"project_id", mine}, {"title", std::string("a")}});
  seed("notifications", {{"user_id", me}, {"project_id", theirs}, {"title", std::string("b")}});
  seed("notifications", {{"user_id", me}, {"title", std::string("c")}});
  // The embed follows the projects table's own access. The other user's project embeds as null,
  // and c has no project at all.
  Reply r = get("notifications", "select=title,project:projects(name,id)&order=title", me);
  ASSERT_EQ(r.rows().size(), 3u) << r.body;
  EXPECT_EQ(r.rows()[0].at("project").at("name"), "Mine");
  EXPECT_TRUE(r.rows()[1].at("project").is_null());  // someone else's project stays hidden
  EXPECT_TRUE(r.rows()[2].at("project").is_null());
  // !inner drops rows whose embed is null, so only a remains, and the exact count agrees with a
  // total of 1.
  r = get("notifications", "select=title,projects!inner(name)&order=title", me);
  EXPECT_EQ(ids(r), "a,");
  EXPECT_EQ(
      get("notifications", "select=title,projects!inner(name)", me, {{"prefer", "count=exact"}})
          .header("Content-Range"),
      "0-0/1");
}

TEST_P(Protocol, ErrorShapes) {
  const std::string me = user();
  struct Case {
    std::string method, table, query, body;
    int status;
    std::string code;
  };
  // project_credentials answers exactly like a missing table, 404 with 42P01. id=eq.12 fails as a
  // malformed uuid with 22P02, and a trailing comma in select is a parse error, PGRST100.
  const Case cases[] = {
      {"GET", "no_such_table", "", "", 404, "42P01"},
      {"GET", "project_credentials", "", "", 404, "42P01"},
      {"GET", "notifications", "nope=eq.1", "", 400, "42703"},
      {"GET", "notifications", "select=id,", "", 400, "PGRST100"},
      {"GET", "notifications", "id=eq.12", "", 400, "22P02"},
      {"POST", "error_reports", "", "{not json", 400, "PGRST102"},
      {"POST", "error_reports", "", R"({"error_ref":"E","secret":1})", 400, "PGRST204"},
      {"POST", "projects", "", R"({"name":"x"})", 403, "42501"},
      {"PUT", "notifications", "", "", 405, "PGRST117"},
  };
  for (const auto& c : cases) {
    const Reply r = call(c.method, c.table, c.query, me, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.table << "?" << c.query << " " << r.body;
    ASSERT_TRUE(r.json.is_object()) << r.body;
    const auto& o = r.json.as_object();
    EXPECT_EQ(o.at("code"), c.code.c_str());
    EXPECT_TRUE(o.at("message").is_string());
    EXPECT_TRUE(o.contains("details"));
    EXPECT_TRUE(o.contains("hint"));
  }
  // An unsupported Accept type, text/csv, gives 406, and asking for another schema profile gives
  // PGRST106.
  EXPECT_EQ(get("notifications", "", me, {{"accept", "text/csv"}}).status, 406);
  EXPECT_EQ(get("notifications", "", me, {{"accept-profile", "private"}}).code(), "PGRST106");

  // A duplicate key names itself.
  const std::string id = core::new_uuid();
  const std::string body = R"({"id":")" + id + R"(","error_ref":"ERR-a"})";
  // The same explicit id is posted twice: first 201, then 409 with the unique-violation code
  // 23505.
  EXPECT_EQ(call("POST", "error_reports", "", me, body).status, 201);
  const Reply dup = call("POST", "error_reports", "", me, body);
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(dup.code(), "23505");
}

TEST_P(Protocol, LiteralSearchTermsStayLiteral) {
  const std::string me = user();
  const std::string project = project_of(me);
  // The look-alike names ("50% off" against "500 off", "a_b" against "axb") would match each other
  // if % or _ acted as wildcards.
  for (const char* name : {"50% off", "500 off", "a_b", "axb", "(x),y", "back\\slash", "Star*"}) {
    seed("deleted_records_archive",
         {{"project_id", project}, {"user_id", me}, {"table_name", std::string(name)}});
  }
  // The interface escapes %, _ and \ for LIKE, then quotes the value for the logic tree
  // (escaping \ and ").
  struct Case {
    // URL-encoded: %22 is a double quote, %5C a backslash and %25 a percent sign.
    std::string query;
    std::string names;
  };
  const Case cases[] = {
      {"or=(table_name.ilike.%22*50%5C%5C%25*%22,original_id.ilike.%22*50%5C%5C%25*%22)",
       "50% off,"},
      {"table_name=ilike.*a%5C_b*", "a_b,"},
      {"or=(table_name.ilike.%22*(x),y*%22)", "(x),y,"},
      {"or=(table_name.ilike.%22*back%5C%5C%5C%5Cslash*%22)", "back\\slash,"},
      {"table_name=like.star*", ""},
      {"table_name=ilike.star*", "Star*,"},
  };
  for (const auto& c : cases) {
    const Reply r =
        get("deleted_records_archive", c.query + "&select=table_name&order=table_name", me);
    EXPECT_EQ(r.status, 200) << c.query << " " << r.body;
    EXPECT_EQ(ids(r, "table_name"), c.names) << c.query;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Protocol, kBothDialects, dialect_name);

}  // namespace
}  // namespace varnel::rest_it
