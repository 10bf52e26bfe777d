// keep-alive-settings and the pinger with the test's clock, against the Supabase fake over real
// HTTP (the anon-key read) and a real PostgreSQL database (the committed transaction): the 48 h
// rhythm, the 1 h retries of an unanswered ping, the 48 h wait after a refused key, a ping cut
// short by a stop, and who may see the statistics.
#include <libpq-fe.h>

#include "../../fakes/fake_supabase_platform.hpp"
#include "data_plane/data_plane_fixture.hpp"
#include "functions/health/keep_alive_pinger.hpp"
#include "store/values.hpp"

namespace varnel::functions::testing {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;
using Fake = fakes::FakeSupabasePlatform;

const Time kStart = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + 8h;
const std::string kServiceKey = "service-role-key-not-for-pings";
const std::string kAnonKey = "anon-key-for-pings";
const std::string kNode = "test-host:/data";

class KeepAliveTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    if (IsSkipped()) return;
    register_keep_alive_settings(registry_);
    fake_ = std::make_unique<Fake>(kServiceKey, "sbp_token", "kaproj");
    fake_->set_anon_key(kAnonKey);
    Fake::Table todos;
    todos.columns = {{"id", "bigint", true, true, std::nullopt}};
    todos.rows.push_back(json::object{{"id", 1}});
    fake_->add_table("todos", todos);
    settings.supabase_management_url = fake_->base_url();
    project_ = supabase_project(fake_->base_url(), kAnonKey);
    sql("INSERT INTO db_schema_cache (db_connection_id, user_id, tables) VALUES ($1, $2, $3)",
        {project_, owner_.user_id, std::string(R"([{"name":"todos","type":"BASE TABLE"}])")});
    pinger_ = std::make_unique<health::KeepAlivePinger>(services(), kNode + "/now");
  }

  Services services() { return Services{*store_, settings, runtime(), vault_.get()}; }

  std::string supabase_project(const std::string& url, const std::string& anon_key,
                               json::object extra = {}) {
    extra["supabase_url"] = url;
    extra["service_role_key"] = kServiceKey;
    if (!anon_key.empty()) extra["anon_key"] = anon_key;
    return add_project(owner_, "supabase", "postgres", extra);
  }

  json::object keep_alive(const std::string& action, json::object body = {},
                          const http::Caller* caller = nullptr) {
    body["action"] = action;
    return fn("keep-alive-settings", body, caller ? *caller : owner_).as_object();
  }
  json::object enable(const std::string& project) {
    return keep_alive("toggle", {{"project_id", project}, {"enabled", true}});
  }
  std::int64_t attempts(const std::string& project) {
    return count_of("SELECT count(*) FROM keep_alive_pings WHERE project_id = $1", {project});
  }

  std::unique_ptr<Fake> fake_;
  std::string project_;
  std::unique_ptr<health::KeepAlivePinger> pinger_;
};

TEST_P(KeepAliveTest, ToggleAcceptsOnlyPingableProjectsOfTheCaller) {
  const std::string neon = pg_project("postgres://u@127.0.0.1:1/x", owner_);
  const std::string no_anon = supabase_project(fake_->base_url(), "");
  const struct {
    const char* name;
    json::object body;
    const http::Caller* caller;
    int status;
    const char* says;
  } cases[] = {
      {"not Supabase", {{"project_id", neon}, {"enabled", true}}, &owner_, 400, "only available"},
      {"no anon key", {{"project_id", no_anon}, {"enabled", true}}, &owner_, 400, "anon key"},
      {"enabled is not a switch",
       {{"project_id", project_}, {"enabled", "yes"}},
       &owner_,
       400,
       "enabled"},
      {"someone else's project",
       {{"project_id", project_}, {"enabled", true}},
       &stranger_,
       404,
       "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::object body = c.body;
    body["action"] = "toggle";
    const auto [status, message] = failure("keep-alive-settings", body, *c.caller);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
  // Switching off needs no key: a project may always leave the service.
  EXPECT_EQ(keep_alive("toggle", {{"project_id", no_anon}, {"enabled", false}}).at("enabled"),
            false);

  EXPECT_EQ(
      keep_alive("get-status", {{"project_id", project_}}),
      (json::object{{"enabled", false}, {"lastPingStatus", "pending"}, {"lastPingedAt", nullptr}}));
  EXPECT_EQ(
      enable(project_),
      (json::object{{"enabled", true}, {"lastPingStatus", "pending"}, {"lastPingedAt", nullptr}}));
  EXPECT_EQ(failure("keep-alive-settings", {{"action", "get-status"}, {"project_id", project_}},
                    stranger_)
                .first,
            404);
  EXPECT_EQ(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1 AND source = "
                     "'keep-alive'",
                     {project_}),
            1);
}

TEST_P(KeepAliveTest, PingsWithTheAnonKeyOnlyAndKeepsTheFortyEightHourRhythm) {
  enable(project_);
  fake_->clear_requests();
  EXPECT_EQ(pinger_->run_pass(kStart), 1);

  const auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/rest/v1/todos?select=*&limit=1");
  EXPECT_EQ(requests[0].header("apikey"), kAnonKey);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + kAnonKey);
  for (const auto& [name, value] : requests[0].headers) {
    EXPECT_EQ(value.find(kServiceKey), std::string::npos) << name;
  }

  const std::string at = store::format_timestamp(kStart);
  EXPECT_EQ(keep_alive("get-status", {{"project_id", project_}}),
            (json::object{{"enabled", true}, {"lastPingStatus", "success"}, {"lastPingedAt", at}}));
  const auto logs = keep_alive("get-history", {{"project_id", project_}}).at("logs").as_array();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(str(logs[0], "status"), "success");
  EXPECT_EQ(str(logs[0], "pinged_at"), at);

  EXPECT_EQ(pinger_->run_pass(kStart + 47h), 0);
  EXPECT_EQ(pinger_->run_pass(kStart + 48h), 1);
  EXPECT_EQ(fake_->requests().size(), 2u);

  // Switched off, nothing more is sent.
  keep_alive("toggle", {{"project_id", project_}, {"enabled", false}});
  EXPECT_EQ(pinger_->run_pass(kStart + 200h), 0);
}

TEST_P(KeepAliveTest, RetriesUnansweredPingsHourlyThreeTimesAndWaitsAfterARefusal) {
  const std::string unreachable =
      supabase_project("http://127.0.0.1:" + std::to_string(test_support::free_port()), kAnonKey);
  const struct {
    const char* name;
    int answer;  // the fake's status; 0: the project's address does not answer at all
    std::vector<std::pair<std::chrono::minutes, bool>> schedule;  // pass time → pinged
  } cases[] = {
      {"server errors",
       503,
       {{0min, true},
        {59min, false},
        {60min, true},
        {120min, true},
        {180min, true},
        {240min, false},
        {180min + 47 * 60min, false},
        {180min + 48 * 60min, true},
        {240min + 48 * 60min, true}}},
      {"no answer",
       0,
       {{0min, true}, {60min, true}, {120min, true}, {180min, true}, {240min, false}}},
      {"a refused key",
       401,
       {{0min, true}, {60min, false}, {47 * 60min, false}, {48 * 60min, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project =
        c.answer == 0 ? unreachable : supabase_project(fake_->base_url(), kAnonKey);
    fake_->answer_project_with(c.answer);
    enable(project);
    std::int64_t expected = 0;
    for (const auto& [at, pinged] : c.schedule) {
      SCOPED_TRACE(at.count());
      pinger_->run_pass(kStart + at);
      expected += pinged;
      EXPECT_EQ(attempts(project), expected);
    }
    EXPECT_EQ(keep_alive("get-status", {{"project_id", project}}).at("lastPingStatus"), "failed");
    EXPECT_GE(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1 AND source = "
                       "'keep-alive' AND level = 'error'",
                       {project}),
              1);
    keep_alive("toggle", {{"project_id", project}, {"enabled", false}});
  }
}

TEST_P(KeepAliveTest, APingCutShortByAStopIsNeitherLostNorRepeated) {
  enable(project_);
  // The previous process of this installation wrote its attempt and died before the answer.
  sql("INSERT INTO keep_alive_pings (project_id, user_id, status, running_by, pinged_at) VALUES "
      "($1, $2, 'running', $3, $4)",
      {project_, owner_.user_id, kNode + "/before", store::format_timestamp(kStart)});
  // Another installation's attempt under way is not this start's business.
  const std::string elsewhere = supabase_project(fake_->base_url(), kAnonKey);
  sql("INSERT INTO keep_alive_pings (project_id, user_id, status, running_by, pinged_at) VALUES "
      "($1, $2, 'running', 'other-host:/data/x', $3)",
      {elsewhere, owner_.user_id, store::format_timestamp(kStart)});

  EXPECT_EQ(pinger_->close_interrupted(kNode, kStart + 1min), 1);
  EXPECT_EQ(keep_alive("get-status", {{"project_id", project_}}).at("lastPingStatus"), "failed");
  EXPECT_EQ(count_of("SELECT count(*) FROM keep_alive_pings WHERE status = 'running'"), 1);

  fake_->clear_requests();
  EXPECT_EQ(pinger_->run_pass(kStart + 2min), 0) << "the cut attempt counts";
  EXPECT_EQ(pinger_->run_pass(kStart + 60min), 1) << "and is retried like an unanswered one";
  EXPECT_EQ(fake_->requests().size(), 1u);
  EXPECT_EQ(attempts(project_), 2);
  EXPECT_EQ(count_of("SELECT count(*) FROM keep_alive_pings WHERE status = 'running'"), 0)
      << "an attempt left running for long by any server is closed by the next pass";
}

TEST_P(KeepAliveTest, StatisticsAreForConfirmedAdministratorsOnly) {
  settings.admin_emails = {"boss@example.com", "second@example.com"};
  const http::Caller boss = make_user("Boss@Example.com");
  http::Caller unconfirmed = make_user("second@example.com");
  sql("UPDATE auth_users SET email_confirmed_at = NULL WHERE id = $1", {unconfirmed.user_id});

  enable(project_);
  pinger_->run_pass(kStart);
  fake_->answer_project_with(503);
  pinger_->run_pass(kStart + 48h);

  for (const auto* caller : {&owner_, &unconfirmed}) {
    EXPECT_EQ(failure("keep-alive-settings", {{"action", "get-admin-stats"}}, *caller).first, 403);
  }
  const json::object stats = keep_alive("get-admin-stats", {}, &boss);
  EXPECT_EQ(str(stats, "lastGlobalPing"), store::format_timestamp(kStart + 48h));
  EXPECT_EQ(stats.at("activeProjects"), 1);
  EXPECT_EQ(stats.at("successRate").to_number<double>(), 50.0);
  const auto& recent = stats.at("recentPings").as_array();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(str(recent[0], "status"), "failed");
  EXPECT_EQ(str(recent[0], "project_id"), project_);
}

TEST_P(KeepAliveTest, WithAConnectionStringThePingCommitsATransactionAndCreatesNothing) {
  if (!test_support::TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  test_support::TestDatabase db;
  const std::string project =
      supabase_project(fake_->base_url(), kAnonKey, {{"connection_string", db.url()}});
  enable(project);
  PGconn* conn = PQconnectdb(db.url().c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
  auto scalar = [&](const char* q) {
    PGresult* r = PQexec(conn, q);
    const std::string v = PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  };
  const auto txid_before = std::stoll(scalar("SELECT txid_current()"));
  fake_->clear_requests();

  pinger_->run_pass(kStart);
  EXPECT_EQ(keep_alive("get-status", {{"project_id", project}}).at("lastPingStatus"), "success");
  // Ids are the whole server's, so others may take some too; the ping took at least one.
  EXPECT_GT(std::stoll(scalar("SELECT txid_current()")), txid_before + 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                   "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')"),
            "0");
  for (const auto& r : fake_->requests()) EXPECT_EQ(r.path.rfind("/rest/v1", 0), std::string::npos);
  PQfinish(conn);
}

INSTANTIATE_TEST_SUITE_P(Stores, KeepAliveTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
