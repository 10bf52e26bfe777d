// The server functions of a Supabase project: project-proxy's list, summary, source and update
// actions and project-create-edge-function, against the platform fake over real HTTP with the
// management token sealed in the vault.
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "../../fakes/fake_supabase_platform.hpp"
#include "data_plane/data_plane_fixture.hpp"

namespace varnel::functions::testing {
namespace {

using Fake = fakes::FakeSupabasePlatform;
// The service role key the fake accepts; both the Supabase project credentials and the final
// secrecy scan of every answer use it.
const std::string kKey = "service-role-key-for-tests";
// The management token the fake accepts, so projects created with it can list, read, deploy and
// update functions on the fake.
const std::string kToken = "sbp_token_for_edge_tests";
// A token the fake was not given, so the platform refuses every call made with it; it is also
// searched for in answers and log lines.
const std::string kWrongToken = "sbp_refused_token_for_edge_tests";
// Default function body; tests compare the fake's stored source with it byte for byte to prove the
// code arrived unchanged.
const std::string kCode = "Deno.serve(() => new Response(\"hello\"));\n";

// Runs once per store dialect; each test gets a fresh fake, one Supabase project with a management
// token and one without, and a log sink to scan.
class EdgeFunctionsTest : public DataPlaneTest {
 protected:
  void SetUp() override {
    DataPlaneTest::SetUp();
    // When the base fixture skipped the test, nothing below is set up, and TearDown's null check
    // on log_ covers that case.
    if (IsSkipped()) return;
    // Registers project-create-edge-function so that create() can reach it through fn().
    register_create_edge_function(registry_);
    // Keeps the last 512 formatted lines from the process-wide logger, so the secrecy test can
    // search everything logged during the test.
    log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512);
    spdlog::default_logger()->sinks().push_back(log_);
    // The third argument is the project reference the fake serves; it shows up in the attempt
    // endpoints checked later, as in "POST /v1/projects/127/functions".
    fake_ = std::make_unique<Fake>(kKey, kToken, "127");
    // Points management calls at the fake before any project or function call, so they go to it
    // over real HTTP.
    settings.supabase_management_url = fake_->base_url();
    // Both projects use the same fake URL and service role key; only the presence of a management
    // token differs.
    with_token_ = supabase_project(kToken);
    without_token_ = supabase_project("");
  }
  void TearDown() override {
    // Without this removal, each test would leave its sink attached to the shared default logger,
    // and that sink would keep collecting lines after the test ended.
    if (log_) {
      auto& sinks = spdlog::default_logger()->sinks();
      // The erase-remove idiom takes out only this test's sink and leaves every other sink on the
      // logger.
      sinks.erase(std::remove(sinks.begin(), sinks.end(), log_), sinks.end());
    }
    DataPlaneTest::TearDown();
  }

  std::string supabase_project(const std::string& token) {
    json::object credentials{{"supabase_url", fake_->base_url()}, {"service_role_key", kKey}};
    // An empty token leaves the management_api_key field out entirely rather than storing an empty
    // string.
    if (!token.empty()) credentials["management_api_key"] = token;
    return add_project(owner_, "supabase", "postgres", credentials);
  }

  // project-create-edge-function; every answer is also kept for the secrecy check.
  json::object create(const std::string& project, const std::string& slug,
                      const std::string& code = kCode, bool verify_jwt = true) {
    json::value answer =
        fn("project-create-edge-function",
           {{"project_id", project}, {"slug", slug}, {"code", code}, {"verify_jwt", verify_jwt}});
    // Every answer is serialised and kept, so the last loop of the secrecy test can search all of
    // them for the tokens and the key.
    answers_.push_back(json::serialize(answer));
    return answer.as_object();
  }
  json::object action(const std::string& project, const std::string& name,
                      json::object fields = {}) {
    json::value answer = proxy(project, name, std::move(fields));
    answers_.push_back(json::serialize(answer));
    return answer.as_object();
  }
  // Builds the project-proxy body by hand because failure() takes the function name; it returns
  // the status and body, and keeps the body for the secrecy scan.
  std::pair<int, std::string> refusal(const std::string& project, const std::string& name,
                                      json::object fields) {
    fields["project_id"] = project;
    fields["action"] = name;
    auto result = failure("project-proxy", fields);
    answers_.push_back(result.second);
    return result;
  }

  // Non-GET calls whose path contains "/functions" are the deploy, create and update calls; tests
  // use their count to prove nothing was sent.
  std::vector<Fake::Request> deploy_requests() {
    std::vector<Fake::Request> out;
    for (auto& r : fake_->requests())
      if (r.method != "GET" && r.path.find("/functions") != std::string::npos) out.push_back(r);
    return out;
  }
  // Counts the deployment records that are marked active for one project and slug; a new deploy
  // should leave exactly one.
  std::int64_t active_rows(const std::string& project, const std::string& slug) {
    return count_of(
        "SELECT count(*) FROM edge_function_deployments WHERE project_id = $1 AND "
        "function_slug = $2 AND is_active = $3",
        {project, slug, true});
  }

  // Seeds the fake with a function that already exists at version 3, together with its source, so
  // that update and source tests have something to change or read.
  void add_webhook(bool verify_jwt) {
    fake_->add_function({{"id", "6d1f0c7e-8c1b-4c55-9a38-2f1f3c6b9a01"},
                         {"slug", "webhook"},
                         {"name", "Payment webhook"},
                         {"status", "ACTIVE"},
                         {"version", 3},
                         {"verify_jwt", verify_jwt},
                         {"created_at", 1767225600000},
                         {"updated_at", 1767312000123}});
    fake_->set_function_source("webhook", "export default 'v3';\n");
  }

  std::unique_ptr<Fake> fake_;
  std::string with_token_, without_token_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_;
  std::vector<std::string> answers_;
};

TEST_P(EdgeFunctionsTest, ListsFunctionsWithIsoTimesAndSaysWhatAMissingTokenLimits) {
  add_webhook(false);
  const json::object listed = action(with_token_, "list-edge-functions");
  // With a token, the answer carries no note for the page.
  EXPECT_FALSE(listed.contains("note"));
  ASSERT_EQ(listed.at("functions").as_array().size(), 1u);
  const json::value& f = listed.at("functions").at(0);
  EXPECT_EQ(f.at("slug"), json::value("webhook"));
  EXPECT_EQ(f.at("name"), json::value("Payment webhook"));
  EXPECT_EQ(f.at("version"), json::value(3));
  EXPECT_EQ(f.at("verify_jwt"), json::value(false));
  // The platform's millisecond timestamps come back as ISO strings that keep the milliseconds, as
  // the .123 in updated_at shows.
  EXPECT_EQ(f.at("created_at"), json::value("2026-01-01T00:00:00.000Z"));
  EXPECT_EQ(f.at("updated_at"), json::value("2026-01-02T00:00:00.123Z"));
  // get-edge-function takes the slug in the "table" field and returns the same object as the list
  // entry.
  EXPECT_EQ(action(with_token_, "get-edge-function", {{"table", "webhook"}}).at("function"), f);

  // Without a token, the answer is an empty list plus a note for the page, not an error status.
  EXPECT_EQ(action(without_token_, "list-edge-functions"),
            (json::object{{"functions", json::array{}},
                          {"note", "Add a Management API token to manage Edge Functions."}}));
  EXPECT_EQ(action(without_token_, "get-edge-function", {{"table", "webhook"}}), json::object{});
  // Other kinds have no server functions, and nothing to toast about.
  const std::string neon = add_project(owner_, "neon", "postgres",
                                       {{"connection_string", "postgres://u@127.0.0.1:1/x"}});
  // Other project kinds get an empty list and no note.
  EXPECT_EQ(action(neon, "list-edge-functions"), (json::object{{"functions", json::array{}}}));
}

TEST_P(EdgeFunctionsTest, CreateTriesTheMultipartDeployThenTheCreateEndpointAndRecordsIt) {
  // A refused multipart deploy: the create endpoint takes over, each try reported.
  fake_->fail_deploys(503);
  const json::object created = create(with_token_, "hello");
  ASSERT_FALSE(created.contains("error")) << json::serialize(created);
  EXPECT_EQ(created.at("function").at("slug"), json::value("hello"));
  EXPECT_EQ(created.at("function").at("version"), json::value(1));
  EXPECT_EQ(created.at("function").at("status"), json::value("ACTIVE"));
  // debug.attempts lists each endpoint tried, in order, with the status it returned.
  const json::array& attempts = created.at("debug").at("attempts").as_array();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].at("endpoint"),
            json::value("POST /v1/projects/127/functions/deploy?slug=hello"));
  EXPECT_EQ(attempts[0].at("status"), json::value(503));
  EXPECT_EQ(attempts[1].at("endpoint"), json::value("POST /v1/projects/127/functions"));
  EXPECT_EQ(attempts[1].at("status"), json::value(201));
  EXPECT_EQ(fake_->function_source("hello"), kCode);
  // The successful create writes one active deployment record.
  EXPECT_EQ(active_rows(with_token_, "hello"), 1);

  // The multipart deploy, parsed by the fake: the metadata's flag and the file's bytes arrive.
  fake_->fail_deploys(0);
  // An earlier active record with code 'old' exists, so the new deploy has to deactivate it.
  sql("INSERT INTO edge_function_deployments (project_id, user_id, function_slug, function_name, "
      "code, verify_jwt, is_active) VALUES ($1, $2, 'public-hook', 'public-hook', 'old', $3, $3)",
      {with_token_, owner_.user_id, true});
  // Non-ASCII text and a CRLF line that looks like a multipart boundary check that the multipart
  // body is neither split nor re-encoded.
  const std::string code = "// ünïcödé and a boundary-like line\r\n--x\r\n" + kCode;
  const json::object second = create(with_token_, "public-hook", code, false);
  // A single attempt means the multipart deploy succeeded on the first try, with no fallback.
  ASSERT_EQ(second.at("debug").at("attempts").as_array().size(), 1u) << json::serialize(second);
  EXPECT_EQ(fake_->function_source("public-hook"), code);
  // The false verify_jwt reaches the fake through the deploy metadata.
  EXPECT_EQ(fake_->function_state("public-hook")->at("verify_jwt"), json::value(false));
  // The older record is no longer the active one.
  EXPECT_EQ(active_rows(with_token_, "public-hook"), 1);
  // The one active record now holds the new code instead of 'old'.
  EXPECT_EQ(cell(sql("SELECT code FROM edge_function_deployments WHERE project_id = $1 AND "
                     "function_slug = 'public-hook' AND is_active = $2",
                     {with_token_, true})
                     .rows.at(0)
                     .at(0)),
            code);

  // A taken slug is never deployed over.
  const std::size_t before = deploy_requests().size();
  // The slug hello was created above, so this create is refused with "already exists".
  const json::object taken = create(with_token_, "hello", "export default 'other';\n");
  EXPECT_NE(json::serialize(taken.at("error")).find("already exists"), std::string::npos);
  // The refusal happens before any deploy request is sent, and the first source stays in place.
  EXPECT_EQ(deploy_requests().size(), before);
  EXPECT_EQ(fake_->function_source("hello"), kCode);
}

TEST_P(EdgeFunctionsTest, RefusalsAreAnsweredForThePageAndTheTokenIsNeverShownOrLogged) {
  // Without a token, no endpoint is tried: the answer has an error for the page and an empty
  // attempt list.
  const json::object no_token = create(without_token_, "hello");
  EXPECT_EQ(no_token.at("error"),
            json::value("Add a Management API token to deploy Edge Functions."));
  EXPECT_TRUE(no_token.at("debug").at("attempts").as_array().empty());
  const std::string neon = add_project(owner_, "neon", "postgres",
                                       {{"connection_string", "postgres://u@127.0.0.1:1/x"}});
  // Non-Supabase projects are refused with their own message.
  EXPECT_EQ(create(neon, "hello").at("error"),
            json::value("Edge Functions are available for Supabase projects only."));

  // Both endpoints failing: two attempts with their messages, nothing deployed.
  fake_->fail_deploys(500, true);
  // With the second argument true, the create endpoint fails as well, so both attempts are
  // reported and detail is filled.
  const json::object failed = create(with_token_, "fresh");
  const json::array& attempts = failed.at("debug").at("attempts").as_array();
  ASSERT_EQ(attempts.size(), 2u) << json::serialize(failed);
  EXPECT_EQ(attempts[1].at("status"), json::value(500));
  EXPECT_FALSE(failed.at("detail").as_string().empty());
  // After the failure, the fake has no function and no deployment record exists.
  EXPECT_FALSE(fake_->function_state("fresh").has_value());
  EXPECT_EQ(active_rows(with_token_, "fresh"), 0);

  // A refused token ends at the first try; reads fail with a status the page sees.
  const std::string wrong = supabase_project(kWrongToken);
  fake_->fail_deploys(0);
  EXPECT_TRUE(create(wrong, "other").contains("error"));
  // Reads and updates with the refused token fail with a status of 400 or above that the page can
  // show.
  EXPECT_GE(refusal(wrong, "list-edge-functions", {}).first, 400);
  EXPECT_GE(refusal(wrong, "update-edge-function",
                    {{"payload", {{"slug", "webhook"}, {"code", kCode}, {"verify_jwt", true}}}})
                .first,
            400);

  // None of the answers collected in this test contains either token or the service role key.
  for (const auto& answer : answers_) {
    EXPECT_EQ(answer.find(kToken), std::string::npos) << answer;
    EXPECT_EQ(answer.find(kWrongToken), std::string::npos) << answer;
    EXPECT_EQ(answer.find(kKey), std::string::npos) << answer;
  }
  // The captured log lines contain neither token; the service role key is not checked here.
  for (const auto& line : log_->last_formatted()) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_EQ(line.find(kWrongToken), std::string::npos) << line;
  }
}

TEST_P(EdgeFunctionsTest, AnUpdateKeepsTheFunctionsOwnJwtSetting) {
  add_webhook(false);
  // The page always sends true; a public webhook must stay public.
  const json::object updated =
      action(with_token_, "update-edge-function",
             {{"payload",
               {{"slug", " webhook "}, {"code", "export default 'v4';\n"}, {"verify_jwt", true}}}});
  // The padded slug " webhook " updated webhook, so the slug is trimmed before use; the version
  // moves from 3 to 4.
  EXPECT_EQ(updated.at("function").at("version"), json::value(4));
  // The update sent verify_jwt true, but the function's existing false setting is kept.
  EXPECT_EQ(fake_->function_state("webhook")->at("verify_jwt"), json::value(false));
  EXPECT_EQ(fake_->function_source("webhook"), "export default 'v4';\n");
  // A successful update writes exactly one info entry under the functions source.
  EXPECT_EQ(count_of("SELECT count(*) FROM project_logs WHERE project_id = $1 AND source = "
                     "'functions' AND level = 'info'",
                     {with_token_}),
            1);

  // The update endpoint as the fallback keeps it too.
  fake_->fail_deploys(502);
  // With the multipart deploy answering 502, the update falls back to a PATCH.
  action(with_token_, "update-edge-function",
         {{"payload",
           {{"slug", "webhook"}, {"code", "export default 'v5';\n"}, {"verify_jwt", true}}}});
  const auto requests = deploy_requests();
  ASSERT_FALSE(requests.empty());
  // The fallback PATCH carries verify_jwt=false, which comes from the function's setting rather
  // than the true that was sent.
  EXPECT_EQ(requests.back().method, "PATCH");
  EXPECT_EQ(requests.back().param("verify_jwt"), "false");
  EXPECT_EQ(fake_->function_state("webhook")->at("verify_jwt"), json::value(false));
  EXPECT_EQ(fake_->function_source("webhook"), "export default 'v5';\n");

  // Empty code is never deployed.
  const auto empty = refusal(with_token_, "update-edge-function",
                             {{"payload", {{"slug", "webhook"}, {"code", "  \n"}}}});
  // Whitespace-only code counts as empty and is refused with 400; the version stays at 5 from the
  // PATCH above.
  EXPECT_EQ(empty.first, 400);
  EXPECT_EQ(fake_->function_state("webhook")->at("version"), json::value(5));
}

TEST_P(EdgeFunctionsTest, SourceComesFromThePlatformElseFromTheDeploymentRecordElseFails) {
  add_webhook(true);
  // With a token, the source is read live from the platform and marked as coming from
  // management_api.
  const json::object live = action(with_token_, "get-edge-function-source", {{"table", "webhook"}});
  EXPECT_EQ(live.at("code"), json::value("export default 'v3';\n"));
  EXPECT_EQ(live.at("fetched_from"), json::value("management_api"));

  // Without a token: nothing recorded is an error, never a made-up starter.
  EXPECT_EQ(refusal(without_token_, "get-edge-function-source", {{"table", "webhook"}}).first, 404);
  // Records a deployment for the tokenless project, so its source can come from the stored record.
  sql("INSERT INTO edge_function_deployments (project_id, user_id, function_slug, function_name, "
      "code, verify_jwt, is_active) VALUES ($1, $2, 'webhook', 'webhook', 'recorded code', $3, $3)",
      {without_token_, owner_.user_id, true});
  // The recorded source comes back with only its code and no fetched_from field.
  EXPECT_EQ(action(without_token_, "get-edge-function-source", {{"table", "webhook"}}),
            (json::object{{"code", "recorded code"}}));
}

TEST_P(EdgeFunctionsTest, BadSlugsAndOversizedCodeAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string slug;
    std::string code;
    int status;
  };
  // Slugs that are empty, start with a digit, contain path or space characters, or are 64
  // characters long get 400; empty code gets 400; one byte over 1 MiB gets 413.
  const Case cases[] = {
      {"", kCode, 400},
      {"1hello", kCode, 400},
      {"hello/../admin", kCode, 400},
      {"hello world", kCode, 400},
      {std::string(64, 'a'), kCode, 400},
      {"hello", "", 400},
      {"hello", std::string(1024 * 1024 + 1, 'x'), 413},
  };
  for (const Case& c : cases) {
    // Create and update apply the same checks, and each case gets the same status from both.
    EXPECT_EQ(failure("project-create-edge-function",
                      {{"project_id", with_token_}, {"slug", c.slug}, {"code", c.code}})
                  .first,
              c.status)
        << c.slug;
    EXPECT_EQ(refusal(with_token_, "update-edge-function",
                      {{"payload", {{"slug", c.slug}, {"code", c.code}}}})
                  .first,
              c.status)
        << c.slug;
  }
  // A source request for the slug "../x" is refused by the same slug rule.
  EXPECT_EQ(refusal(with_token_, "get-edge-function-source", {{"table", "../x"}}).first, 400);
  // Not one of the refused cases reached the fake.
  EXPECT_TRUE(deploy_requests().empty());
  // The longest slug allowed, and code of exactly 1 MB, still go through.
  EXPECT_FALSE(
      create(with_token_, std::string(63, 'a'), std::string(1024 * 1024, 'x')).contains("error"));
  // Someone else's project does not exist for the caller.
  EXPECT_EQ(failure("project-create-edge-function",
                    {{"project_id", with_token_}, {"slug", "x"}, {"code", kCode}}, stranger_)
                .first,
            404);
}

// Every test runs twice, once against a SQLite store and once against PostgreSQL, and
// dialect_label names each run.
INSTANTIATE_TEST_SUITE_P(Stores, EdgeFunctionsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
