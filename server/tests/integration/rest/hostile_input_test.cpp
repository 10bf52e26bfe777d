// Request text never becomes SQL: names must be registry names, values are bound. Each attempt
// is refused (or, for values, matched literally) and the data is untouched.
#include "core/ids.hpp"
#include "rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

class HostileInput : public RestTest {};

// Seeds one project and one notification for the caller and sends every case. It then checks that
// the project's name and the notification count are unchanged.
TEST_P(HostileInput, InjectionAttemptsAreRefusedOrInert) {
  const std::string me = user();
  const std::string project = project_of(me, "Keep me");
  seed("notifications", {{"user_id", me}, {"title", std::string("n")}});
  struct Case {
    std::string method, table, query, body;
    int status;  // 0: any 4xx
  };
  const std::string evil =
      "%22%3B%20DROP%20TABLE%20projects%3B%20--";  // "; DROP TABLE projects; --
  // Unknown or hidden tables give 404. Identifier text carrying SQL gives a 4xx, pinned to 400 or
  // 403 where the refusing layer is fixed. Hostile text in values is bound as data, so the request
  // either succeeds with no matching rows or is refused as the wrong type.
  const Case cases[] = {
      // Tables
      {"GET", "projects; DROP TABLE profiles", "", "", 404},
      {"GET", "pg_catalog.pg_user", "", "", 404},
      {"GET", "sqlite_master", "", "", 404},
      {"GET", "schema_migrations", "", "", 404},
      {"GET", "project_credentials", "", "", 404},
      // Column names in filters, select, order, on_conflict, columns and bodies
      {"GET", "projects", "name%3BDROP%20TABLE%20projects=eq.1", "", 0},
      {"GET", "projects", "%22name" + evil + "=eq.1", "", 0},
      {"GET", "projects", "select=id,(SELECT%20user_id%20FROM%20profiles)", "", 0},
      {"GET", "projects", "select=id,name::text", "", 0},
      {"GET", "projects", "select=%22id%22%22%20FROM%20profiles%20--%22", "", 400},
      {"GET", "projects", "select=*,auth_users(*)", "", 400},
      {"GET", "projects", "order=name%3Bdelete%20from%20projects", "", 0},
      {"GET", "projects", "order=%22name%20desc%3B%20delete%20from%20projects%22", "", 400},
      {"GET", "projects", "or=(id.eq.1)or(1.eq.1)", "", 0},
      {"GET", "projects", "or=(name.eq.x,1=1)", "", 0},
      {"POST", "error_reports", "on_conflict=id)%3Bdrop%20table%20projects%3B--",
       R"({"error_ref":"E"})", 0},
      {"POST", "error_reports", "columns=%22error_ref%22,%22x" + evil + "%22",
       R"({"error_ref":"E"})", 400},
      {"POST", "error_reports", "", R"({"error_ref\"; DROP TABLE projects; --":"E"})", 400},
      {"PATCH", "projects", "id=eq." + project, R"({"name\" = 'x', user_id = user_id; --":"E"})",
       400},
      {"PATCH", "projects", "id=eq." + project, R"({"user_id":")" + core::new_uuid() + R"("})",
       403},
      // Values are data, whatever they hold
      {"GET", "projects", "name=eq.x'%3B%20DROP%20TABLE%20projects%3B%20--", "", 200},
      {"GET", "projects", "name=eq.%25", "", 200},
      {"GET", "projects", "or=(name.eq.%22a')%20OR%20('1'%3D'1%22)", "", 200},
      {"GET", "projects", "id=in.(%22a'%22,1)", "", 400},
      {"GET", "notifications", "limit=1%3Bdelete%20from%20notifications", "", 400},
  };
  // Status 0 accepts any code from 400 to 499 for inputs where it is left open which check refuses
  // first. A 5xx fails the case.
  for (const auto& c : cases) {
    const Reply r = call(c.method, c.table, c.query, me, c.body);
    const std::string what = c.method + " " + c.table + "?" + c.query + " " + c.body;
    if (c.status == 0) {
      EXPECT_GE(r.status, 400) << what << " -> " << r.body;
      EXPECT_LT(r.status, 500) << what << " -> " << r.body;
    } else {
      EXPECT_EQ(r.status, c.status) << what << " -> " << r.body;
    }
    // Every refusal must carry the four error keys. Every successful GET must return no rows,
    // which shows the hostile value matched nothing rather than widening the filter.
    if (r.status >= 400) {
      ASSERT_TRUE(r.json.is_object()) << what;
      for (const char* key : {"code", "message", "details", "hint"}) {
        EXPECT_TRUE(r.json.as_object().contains(key)) << what << " lacks " << key;
      }
    } else if (c.method == "GET") {
      EXPECT_TRUE(r.rows().empty()) << what << " -> " << r.body;
    }
  }
  // Nothing was dropped, changed or removed.
  EXPECT_EQ(get("projects", "select=name&id=eq." + project, me).body, R"([{"name":"Keep me"}])");
  EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE user_id = $1", {me}), 1);
  // Needs profiles to still exist; WHERE 1 = 0 keeps the count at zero whatever rows the table
  // holds.
  EXPECT_EQ(count("SELECT count(*) FROM profiles WHERE 1 = 0"), 0);
}

// Values far too long, bytes that are not UTF-8, and selects wider than a store can answer: each
// is a 4xx in the table shape, never a server error, and an echoed value comes back bounded and
// readable.
TEST_P(HostileInput, OversizedAndMalformedValuesAreClearRefusals) {
  const std::string me = user();
  // 2 MiB is 2,097,152 bytes, far above the echo bound checked below.
  const std::string huge(2 * 1024 * 1024, 'v');
  std::string wide = "select=";
  // Builds "select=c0,c1,...,c4999"; only the first name has no leading comma.
  for (int i = 0; i < 5000; ++i) wide += (i ? ",c" : "c") + std::to_string(i);
  struct Case {
    const char* what;
    std::string method, table, query, body;
    int status;
  };
  // The two body cases differ only in key size: a 2 MiB key is expected to give 413, and a 10 KiB
  // key 400.
  const Case cases[] = {
      {"2 MiB value in a uuid filter", "GET", "projects", "id=eq." + huge, "", 400},
      {"2 MiB value in an order", "GET", "projects", "order=" + huge, "", 400},
      {"2 MiB column in a body: too large a row", "POST", "error_reports", "",
       R"({")" + huge + R"(":1})", 413},
      {"10 KiB column in a body", "POST", "error_reports", "",
       R"({")" + std::string(10 * 1024, 'k') + R"(":1})", 400},
      {"2 MiB table name", "GET", huge, "", "", 404},
      {"5,000 columns in a select", "GET", "projects", wide, "", 400},
      {"bad UTF-8 in a filter value", "GET", "projects", "name=eq.%FF%FE", "", 400},
      {"bad UTF-8 inside a logic tree", "GET", "projects", "or=(name.eq.a%C3,name.eq.b)", "", 400},
      {"bad UTF-8 in a table name", "GET", "pro\xFFjects", "", "", 404},
      {"bad UTF-8 in a body", "POST", "error_reports", "", "{\"error_ref\":\"E\xFF\"}", 400},
  };
  for (const auto& c : cases) {
    const Reply r = call(c.method, c.table, c.query, me, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << " -> " << r.body.substr(0, 300);
    // Every case here is a refusal, so the error object is required for every case, unlike the
    // first test.
    ASSERT_TRUE(r.json.is_object()) << c.what << ": not JSON, " << r.body.substr(0, 100);
    for (const char* key : {"code", "message", "details", "hint"}) {
      EXPECT_TRUE(r.json.as_object().contains(key)) << c.what << " lacks " << key;
    }
    // 1500 bytes bounds the whole body, so any 2 MiB value can come back only cut short.
    EXPECT_LT(r.body.size(), 1500u) << c.what << ": the value came back whole";
  }
  // None of the POST cases may have stored an error report for this user.
  EXPECT_EQ(count("SELECT count(*) FROM error_reports WHERE user_id = $1", {me}), 0);
}

// Each test runs once per entry of kBothDialects, with test names taken from dialect_name.
INSTANTIATE_TEST_SUITE_P(Stores, HostileInput, kBothDialects, dialect_name);

}  // namespace
}  // namespace varnel::rest_it
