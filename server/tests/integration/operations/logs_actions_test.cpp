// logs-center and edge-function-logs of a Supabase project against the platform fake over real
// HTTP: our own lines merged with the platform's analytics logs, and one function's requests.
#include <chrono>

#include "../../fakes/fake_supabase_platform.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "store/values.hpp"

namespace varnel::functions::testing {
namespace {

using Fake = fakes::FakeSupabasePlatform;
using std::chrono::minutes;
// The fake accepts this service-role key for REST calls and kToken as the management bearer token.
// Its project ref "127" shows up in management paths.
const std::string kKey = "service-role-key-for-tests";
const std::string kToken = "sbp_token_for_tests";
const std::string kFunctionId = "6d1f0c7e-8c1b-4c55-9a38-2f1f3c6b9a01";

// Returns the Unix time in microseconds of m minutes ago, the unit the fake's log rows carry. For
// example, minutes(2) gives now minus 120,000,000.
std::int64_t micros_ago(minutes m) {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             (std::chrono::system_clock::now() - m).time_since_epoch())
      .count();
}

// Keeps the order of the list, so tests can check how the results were sorted.
std::vector<std::string> texts(const json::value& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : list.as_array()) out.push_back(str(item, key));
  return out;
}

class LogsActionsTest : public DataPlaneTest {
 protected:
  // If the base fixture skipped the test, no fake or project is created.
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    fake_ = std::make_unique<Fake>(kKey, kToken, "127");
    // Points the server's management API calls at the fake.
    settings.supabase_management_url = fake_->base_url();
    with_token_ = supabase_project(kToken);
    without_token_ = supabase_project("");
  }

  std::string supabase_project(const std::string& token) {
    json::object credentials{{"supabase_url", fake_->base_url()}, {"service_role_key", kKey}};
    // Leaving the key out entirely gives a project with no management token.
    if (!token.empty()) credentials["management_api_key"] = token;
    return add_project(owner_, "supabase", "postgres", credentials);
  }

  void own_line(const std::string& project, const char* level, const char* source,
                const char* message, minutes ago) {
    // Writes a project log line directly into the store, dated ago before now.
    sql("INSERT INTO project_logs (project_id, user_id, level, source, message, created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6)",
        {project, owner_.user_id, std::string(level), std::string(source), std::string(message),
         store::format_timestamp(std::chrono::system_clock::now() - ago)});
  }

  // Keeps only requests under /v1/, the management API, and drops the rest.
  std::vector<Fake::Request> management_requests() {
    std::vector<Fake::Request> out;
    for (auto& r : fake_->requests())
      if (r.path.rfind("/v1/", 0) == 0) out.push_back(r);
    return out;
  }

  std::unique_ptr<Fake> fake_;
  std::string with_token_, without_token_;
};

// Expected order by age: 2, 5, 10, 15, 20, 30, 40 and 50 minutes. The 120-minute row falls outside
// the last hour and is dropped. Levels follow from the data: a 502 status maps to error and a 404
// to warning, while a 200 status and a LOG severity map to info. edge_logs rows come back with the
// source "api".
TEST_P(LogsActionsTest, LogsCenterMergesOwnLinesWithThePlatformsNewestFirst) {
  own_line(with_token_, "info", "insert", "Row added to todos", minutes(10));
  own_line(with_token_, "error", "cron", "job failed", minutes(50));
  const std::int64_t newest = micros_ago(minutes(2));
  fake_->add_log_row("edge_logs", {{"id", "a1"}, {"timestamp", newest},
                                   {"event_message", "GET /rest/v1/todos"}, {"method", "GET"},
                                   {"path", "/rest/v1/todos"}, {"status_code", 502}});
  fake_->add_log_row("edge_logs", {{"id", "a2"}, {"timestamp", micros_ago(minutes(30))},
                                   {"event_message", "GET /rest/v1/nothing"}, {"status_code", 404}});
  fake_->add_log_row("edge_logs", {{"id", "a3"}, {"timestamp", micros_ago(minutes(40))},
                                   {"event_message", "GET /rest/v1/"}, {"status_code", 200}});
  fake_->add_log_row("postgres_logs", {{"id", "p1"}, {"timestamp", micros_ago(minutes(5))},
                                       {"event_message", "connection received"},
                                       {"error_severity", "LOG"}});
  fake_->add_log_row("postgres_logs", {{"id", "p2"}, {"timestamp", micros_ago(minutes(20))},
                                       {"event_message", "relation \"x\" does not exist"},
                                       {"error_severity", "ERROR"}});
  fake_->add_log_row("postgres_logs", {{"id", "old"}, {"timestamp", micros_ago(minutes(120))},
                                       {"event_message", "two hours ago"},
                                       {"error_severity", "FATAL"}});
  fake_->add_log_row("auth_logs", {{"id", "u1"}, {"timestamp", micros_ago(minutes(15))},
                                   {"event_message", "login failed"}, {"level", "warning"},
                                   {"status", 400}});

  const json::value logs = proxy(with_token_, "logs-center").at("logs");
  EXPECT_EQ(texts(logs, "message"),
            (std::vector<std::string>{"GET /rest/v1/todos", "connection received",
                                      "Row added to todos", "login failed",
                                      "relation \"x\" does not exist", "GET /rest/v1/nothing",
                                      "GET /rest/v1/", "job failed"}));
  EXPECT_EQ(texts(logs, "source"),
            (std::vector<std::string>{"api", "postgres", "insert", "auth", "postgres", "api",
                                      "api", "cron"}));
  EXPECT_EQ(texts(logs, "level"),
            (std::vector<std::string>{"error", "info", "info", "warning", "error", "warning",
                                      "info", "error"}));
  const auto& first = logs.as_array().front();
  // The newest platform row's microsecond timestamp is formatted the same way as the store's own
  // timestamps.
  EXPECT_EQ(str(first, "created_at"),
            store::format_timestamp(std::chrono::system_clock::time_point(
                std::chrono::microseconds(newest))));
  EXPECT_EQ(first.at("metadata").at("status_code"), 502);

  // One analytics query per source, with the stored token, over the last hour.
  const auto requests = management_requests();
  // One query each for edge_logs, postgres_logs and auth_logs.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/v1/projects/127/analytics/endpoints/logs.all");
    EXPECT_EQ(r.header("authorization"), "Bearer " + kToken);
    EXPECT_NE(r.param("sql").value_or("").find("limit 100"), std::string::npos);
  }
}

// A project without a token gets its own lines and makes no management calls at all.
TEST_P(LogsActionsTest, LogsCenterWithoutTokenOrWithAFailingPlatformStillAnswersOwnLines) {
  own_line(without_token_, "info", "app", "mine", minutes(1));
  EXPECT_EQ(texts(proxy(without_token_, "logs-center").at("logs"), "message"),
            std::vector<std::string>{"mine"});
  EXPECT_TRUE(management_requests().empty());

  own_line(with_token_, "info", "app", "still here", minutes(1));
  // After this, every analytics query of the fake fails with the given message.
  fake_->fail_log_queries("quota exceeded");
  const json::value logs = proxy(with_token_, "logs-center").at("logs");
  // The platform failure becomes one warning line, placed before the project's own line.
  ASSERT_EQ(logs.as_array().size(), 2u);
  EXPECT_EQ(str(logs.at(0), "source"), "platform");
  EXPECT_EQ(str(logs.at(0), "level"), "warning");
  EXPECT_NE(str(logs.at(0), "message").find("quota exceeded"), std::string::npos);
  EXPECT_EQ(str(logs.at(1), "message"), "still here");
}

TEST_P(LogsActionsTest, FunctionLogsAreTheFunctionsLastHourOldestFirst) {
  fake_->add_function({{"id", kFunctionId}, {"slug", "hello-world"}, {"name", "hello-world"}});
  auto request = [&](const char* id, minutes ago, const char* method, int status,
                     const std::string& function_id = kFunctionId) {
    fake_->add_log_row("function_edge_logs",
                       {{"id", id}, {"timestamp", micros_ago(ago)}, {"function_id", function_id},
                        {"event_message", std::string(method) + " | " + std::to_string(status)},
                        {"method", method}, {"status_code", status}, {"execution_time_ms", 12},
                        {"path", "/hello-world"}, {"url", "https://127.supabase.co/hello-world"},
                        {"host", "127.supabase.co"}, {"version", 3}});
  };
  // Rows are added out of order. "other" belongs to a different function id, and "stale" is 90
  // minutes old; neither may appear.
  request("r2", minutes(3), "POST", 200);
  request("r3", minutes(1), "GET", 500);
  request("r1", minutes(10), "POST", 201);
  request("other", minutes(2), "POST", 200, "6d1f0c7e-8c1b-4c55-9a38-2f1f3c6b9a02");
  request("stale", minutes(90), "POST", 200);

  // The function's slug travels in the "table" field of the request.
  const json::value logs =
      proxy(with_token_, "edge-function-logs", {{"table", "hello-world"}}).at("logs");
  EXPECT_EQ(texts(logs, "id"), (std::vector<std::string>{"r1", "r2", "r3"}));
  EXPECT_EQ(texts(logs, "method"), (std::vector<std::string>{"POST", "POST", "GET"}));
  const auto& last = logs.as_array().back();
  EXPECT_EQ(last.at("status_code"), 500);
  EXPECT_EQ(last.at("execution_time_ms"), 12);
  EXPECT_EQ(str(last, "path"), "/hello-world");
  EXPECT_EQ(str(last, "host"), "127.supabase.co");
  EXPECT_EQ(last.at("metadata").at("version"), 3);
  // Timestamps compare as strings, so the first entry must sort before the last.
  EXPECT_LT(str(logs.at(0), "timestamp"), str(last, "timestamp"));
  // The function's id was looked up by its slug.
  EXPECT_EQ(management_requests().front().path, "/v1/projects/127/functions/hello-world");
}

TEST_P(LogsActionsTest, FunctionLogsRefuseWhatTheyCannotRead) {
  const std::string neon = add_project(owner_, "neon", "postgres",
                                       {{"connection_string", "postgres://u@127.0.0.1:1/db"}});
  struct Case {
    std::string project;
    std::string slug;
    int status;
    std::string error;
  };
  // A non-Supabase project and a project without a token are refused with 400. A slug holding "/"
  // or "." is refused with 400 by the slug rule. An unknown slug gives 404.
  const std::vector<Case> cases = {
      {neon, "hello-world", 400, "Server functions are available only for Supabase projects"},
      {without_token_, "hello-world", 400,
       "Management API access token is not configured for this project"},
      {with_token_, "../functions", 400,
       "The function slug may hold only letters, digits, - and _"},
      {with_token_, "missing", 404, "No server function \"missing\" in this project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    // Both the status and the exact message must match.
    EXPECT_EQ(failure("project-proxy", {{"project_id", c.project},
                                        {"action", "edge-function-logs"},
                                        {"table", c.slug}}),
              std::make_pair(c.status, c.error));
  }
}

// These tests run against both the SQLite and the PostgreSQL store.
INSTANTIATE_TEST_SUITE_P(Stores, LogsActionsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
