// What one caller can make the table API store or do per request and per minute: per-table row
// counts and row sizes are checked before anything is written, and a caller past its request
// limit is refused in the table client's error shape; on both stores.
#include "core/ids.hpp"
#include "rest/request_limits.hpp"
#include "rest_fixture.hpp"

namespace varnel::rest_it {
namespace {

class WriteLimits : public RestTest {
 protected:
  std::int64_t feedback_with(const std::string& marker) {
    return count("SELECT count(*) FROM feedbacks WHERE content LIKE $1", {"%" + marker + "%"});
  }
};

void expect_rest_error(const Reply& r, int status, const std::string& code,
                       const std::string& what) {
  EXPECT_EQ(r.status, status) << what << ": " << r.body.substr(0, 300);
  ASSERT_TRUE(r.json.is_object()) << what;
  EXPECT_EQ(r.code(), code) << what;
  for (const char* key : {"code", "details", "hint", "message"}) {
    EXPECT_TRUE(r.json.as_object().contains(key)) << what << " lacks " << key;
  }
}

TEST_P(WriteLimits, OversizedOrTooManyRowsAreRefusedWithNothingStored) {
  const std::string me = user();
  const std::string marker = core::new_uuid();
  const auto feedback = [&](const std::string& content) {
    return R"({"type":"problem","content":")" + marker + content + R"("})";
  };
  const std::string big(70 * 1024, 'x');  // over the 64 KiB of a feedback row
  std::string many = "[";
  for (int i = 0; i < 50; ++i) many += (i ? "," : "") + feedback(std::to_string(i));
  many += "]";
  struct Case {
    const char* what;
    std::string caller, body;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"anonymous, one row too large", "", feedback(big), 413, "PGRST413"},
      {"signed in, one row too large", me, feedback(big), 413, "PGRST413"},
      {"anonymous, many rows", "", many, 400, "PGRST102"},
      {"two rows, even small ones", me, "[" + feedback("a") + "," + feedback("b") + "]", 400,
       "PGRST102"},
  };
  for (const auto& c : cases) {
    expect_rest_error(call("POST", "feedbacks", "", c.caller, c.body), c.status, c.code, c.what);
  }
  EXPECT_EQ(feedback_with(marker), 0);

  // Within the bounds the same table takes the row.
  EXPECT_EQ(call("POST", "feedbacks", "", "", feedback(std::string(1000, 'y'))).status, 201);
  EXPECT_EQ(feedback_with(marker), 1);
}

TEST_P(WriteLimits, EveryTableBoundsRowsAndRowSize) {
  const std::string me = user();
  const auto reports = [](int n, std::size_t description_bytes) {
    std::string body = "[";
    for (int i = 0; i < n; ++i) {
      body += std::string(i ? "," : "") + R"({"error_ref":"ERR-limit","description":")" +
              std::string(description_bytes, 'd') + R"("})";
    }
    return body + "]";
  };
  expect_rest_error(call("POST", "error_reports", "", me, reports(11, 10)), 400, "PGRST102",
                    "11 error reports");
  expect_rest_error(call("POST", "error_reports", "", me, reports(1, 20 * 1024)), 413, "PGRST413",
                    "one large error report");
  EXPECT_EQ(count("SELECT count(*) FROM error_reports WHERE user_id = $1", {me}), 0);
  EXPECT_EQ(call("POST", "error_reports", "", me, reports(10, 10)).status, 201);
  EXPECT_EQ(count("SELECT count(*) FROM error_reports WHERE user_id = $1", {me}), 10);

  // An update is one row: its body is bounded by the same size (1 MiB by default).
  const std::string project = project_of(me, "Before");
  const std::string rename = R"({"name":")" + std::string(1024 * 1024 + 1, 'n') + R"("})";
  expect_rest_error(call("PATCH", "projects", "id=eq." + project, me, rename), 413, "PGRST413",
                    "huge update");
  EXPECT_EQ(get("projects", "select=name&id=eq." + project, me).body, R"([{"name":"Before"}])");
}

TEST_P(WriteLimits, CallersPastTheirRequestLimitGet429WithRetryAfter) {
  rest::RequestLimits limits(/*reads=*/3, /*writes=*/2, /*anonymous_writes=*/1);
  rest::RestService limited(*db, rest::Registry::app(), &limits);
  const auto send = [&](const std::string& method, const std::string& table,
                        const std::string& caller, const std::string& client,
                        const std::string& body = "") {
    http::Request request;
    request.method = method;
    request.path = "/rest/v1/" + table;
    request.params["table"] = table;
    request.body = body;
    request.client_address = client;
    if (!caller.empty()) {
      request.caller.user_id = caller;
      request.caller.role = "authenticated";
    }
    return limited.handle(request);
  };
  const std::string ada = user();
  const std::string bob = user();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send("GET", "notifications", ada, "192.0.2.1").status, 200);
  const http::Response refused = send("GET", "notifications", ada, "192.0.2.2");
  EXPECT_EQ(refused.status, 429) << "a signed-in caller is counted by account, not address";
  const auto body = boost::json::parse(refused.body).as_object();
  EXPECT_EQ(body.at("code"), "PGRST429");
  for (const char* key : {"details", "hint", "message"}) EXPECT_TRUE(body.contains(key)) << key;
  bool retry_after = false;
  for (const auto& [name, value] : refused.headers) {
    if (name == "Retry-After") retry_after = std::stoi(value) >= 1 && std::stoi(value) <= 60;
  }
  EXPECT_TRUE(retry_after);
  EXPECT_EQ(send("GET", "notifications", bob, "192.0.2.1").status, 200) << "others go on";

  // Writes have their own budget; without a session it is small and per client address.
  const std::string marker = core::new_uuid();
  const std::string feedback = R"({"type":"suggestion","content":")" + marker + R"("})";
  EXPECT_EQ(send("POST", "feedbacks", ada, "192.0.2.1", feedback).status, 201);
  EXPECT_EQ(send("POST", "feedbacks", "", "198.51.100.1", feedback).status, 201);
  EXPECT_EQ(send("POST", "feedbacks", "", "198.51.100.1", feedback).status, 429);
  EXPECT_EQ(send("POST", "feedbacks", "", "198.51.100.2", feedback).status, 201);
  EXPECT_EQ(count("SELECT count(*) FROM feedbacks WHERE content = $1", {marker}), 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, WriteLimits, kBothDialects, dialect_name);

}  // namespace
}  // namespace varnel::rest_it
