// The account functions through the real server over HTTP, as the interface calls them: the
// code sign-up (only a proven address gets a session from sign-up), onboarding with its
// document link, the notices, and the anonymous/signed-in split.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <regex>
#include <thread>

#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace varnel::test_support {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Each test starts its own server process on the store named by the parameter, so no state carries
// over between tests. VARNEL_ADMIN_EMAIL is the operator address that the notice assertions later
// look for in the mail log.
class AccountsFlowTest : public ::testing::TestWithParam<Dialect> {
 protected:
  void SetUp() override {
    // PostgreSQL runs need an admin URL from the environment. Without one the test is skipped
    // rather than failed, so the sqlite instance still runs.
    if (GetParam() == Dialect::postgres && !TestDatabase::admin_url()) {
      GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
    }
    server_ = std::make_unique<ServerProcess>(
        GetParam(),
        std::map<std::string, std::string>{{"VARNEL_ADMIN_EMAIL", "ops@varnel.example"}});
  }

  // Posts a JSON body to /functions/v1/<name>. The token defaults to empty, which the sessionless
  // test relies on to get 401 answers.
  HttpResponse call(const std::string& name, const json::object& body,
                    const std::string& token = {}) {
    return client_.request("POST", server_->base_url() + "/functions/v1/" + name,
                           with_json(server_->headers(token)), json::serialize(body));
  }
  // Goes to the auth sign-up route rather than a function, with a fixed password and a first name
  // in the metadata. Whether a session comes back depends only on whether the address was proven
  // by code beforehand.
  HttpResponse signup(const std::string& email) {
    return client_.request(
        "POST", server_->base_url() + "/auth/v1/signup", with_json(server_->headers()),
        json::serialize(json::object{
            {"email", email}, {"password", "correct-horse-9"}, {"data", {{"first_name", "Ada"}}}}));
  }
  // Takes the headers by value, so the caller's list is left as it was and the JSON content type
  // is added only to this copy.
  static Headers with_json(Headers h) {
    h.emplace_back("Content-Type", "application/json");
    return h;
  }

  // The value captured by `pattern` on the newest "[mail]" line to `email`.
  std::string from_mail(const std::string& email, const std::string& pattern) {
    const std::regex line(
        "\\[mail\\] to=" + std::regex_replace(email, std::regex(R"([.+])"), R"(\$&)") + " " +
        pattern);
    // Mail lines reach the server log after the HTTP answer, so the log is polled up to 100 times,
    // 20 ms apart (about 2 s). On timeout the result is empty, which is why callers assert on size
    // or emptiness.
    for (int i = 0; i < 100; ++i) {
      const std::string text = server_->log();
      std::string found;
      // All matches are walked and the last one kept. Because the log only grows at the end, that
      // is the newest mail.
      for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
           it != std::sregex_iterator(); ++it) {
        found = (*it)[1];
      }
      // A match whose captured group is empty counts as no match, and polling goes on.
      if (!found.empty()) return found;
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

  std::unique_ptr<ServerProcess> server_;
  HttpClient client_;
};

// A plain sign-up gets no session; after an e-mailed code is verified, sign-up for that address
// returns a session at once. The test also covers a wrong code, a reused code, and a code request
// for a registered address.
TEST_P(AccountsFlowTest, OnlyAnAddressProvenByCodeGetsASessionFromSignUp) {
  // Without a code: the account waits for its confirmation link.
  const auto unproven = signup("plain@example.com");
  ASSERT_EQ(unproven.status, 200) << unproven.body;
  EXPECT_FALSE(json::parse(unproven.body).as_object().contains("access_token"));

  // With a verified code: a session at once.
  const auto sent = call("send-auth-otp", {{"email", "ada@example.com"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  // Captures exactly six digits after "code=" on a mail line addressed to ada.
  const std::string code = from_mail("ada@example.com", R"(.*code=(\d{6}))");
  ASSERT_EQ(code.size(), 6u) << server_->log();
  // The wrong code is guaranteed to differ from the real one: "000000", or "000001" when the real
  // code happens to be "000000".
  const auto wrong = call("verify-auth-otp", {{"email", "ada@example.com"},
                                              {"otpCode", code == "000000" ? "000001" : "000000"}});
  EXPECT_EQ(json::parse(wrong.body),
            (json::value{{"success", false}, {"error", "Invalid or expired verification code"}}));
  const auto verified = call("verify-auth-otp", {{"email", "ada@example.com"}, {"otpCode", code}});
  ASSERT_EQ(verified.status, 200);
  EXPECT_EQ(json::parse(verified.body), (json::value{{"success", true}}));
  const auto proven = signup("ada@example.com");
  ASSERT_EQ(proven.status, 200) << proven.body;
  const auto session = json::parse(proven.body).as_object();
  ASSERT_TRUE(session.contains("access_token"));

  // The used code is worth nothing now.
  const auto reuse = call("verify-auth-otp", {{"email", "ada@example.com"}, {"otpCode", code}});
  EXPECT_EQ(json::parse(reuse.body).as_object().at("success"), false);

  // A registered address gets no code.
  server_->sign_up("carol@example.com");
  const auto again = call("send-auth-otp", {{"email", "carol@example.com"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_TRUE(json::parse(again.body).as_object().contains("error_ref"));
}

// Completes onboarding for a signed-up user, then opens the stored document link with no key or
// token. It also shows that the welcome and operator notices ignore the address given in the body.
TEST_P(AccountsFlowTest, OnboardingThenTheDocumentOpensWithoutASession) {
  const auto user = server_->sign_up("grace@example.com");
  // Both document fields are null, yet two resource rows are expected below, so the server
  // produces the documents itself.
  const auto done = call("upload-onboarding-docs",
                         {{"user_id", user.user_id},
                          {"terms_doc", nullptr},
                          {"warning_doc", nullptr},
                          {"terms_accepted_at", "2025-01-02T03:04:05.000Z"},
                          {"warning_accepted_at", "2025-01-02T03:05:00.000Z"},
                          {"displayName", "Grace Hopper"},
                          {"workspaceName", "Compilers"},
                          {"baseCurrency", "USD"}},
                         user.access_token);
  ASSERT_EQ(done.status, 200) << done.body;

  // Rows come back newest first. The first row must be the warning, and the link under test is
  // taken from the second row.
  const auto rows = client_.request(
      "GET",
      server_->base_url() +
          "/rest/v1/"
          "user_resources?select=resource_type,resource_url,created_at&order=created_at.desc",
      server_->headers(user.access_token));
  ASSERT_EQ(rows.status, 200) << rows.body;
  const auto list = json::parse(rows.body).as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("resource_type"), "warning");
  const std::string link(list[1].at("resource_url").as_string());
  // An rfind anchored at position 0 is a starts-with check: the link must point into the signed
  // documents storage path on this server.
  ASSERT_EQ(link.rfind(server_->base_url() + "/storage/v1/object/sign/documents/", 0), 0u) << link;

  // The free `http` helper sends no headers, which is what a browser window opening the link would
  // do.
  const auto pdf = http("GET", link);  // a browser window: no key, no token
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.header("content-type"), "application/pdf");
  EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
  // Overwriting the last two characters of the link must produce 403, so the tail of the URL is
  // checked rather than trusted.
  EXPECT_EQ(http("GET", link.substr(0, link.size() - 2) + "xx").status, 403);

  const auto profile = client_.request(
      "GET", server_->base_url() + "/rest/v1/profiles?select=onboarding_completed,workspace_name",
      server_->headers(user.access_token));
  // The REST select returns an array, here holding one object with just the two requested columns.
  EXPECT_EQ(
      json::parse(profile.body),
      (json::value{json::object{{"onboarding_completed", true}, {"workspace_name", "Compilers"}}}));

  // The notices go to the account's own address and the operator's, never to the body's.
  EXPECT_EQ(call("send-welcome-email", {{"email", "victim@example.com"}, {"firstName", "Grace"}},
                 user.access_token)
                .status,
            200);
  // The country is an empty string and the call is still expected to succeed with 200.
  EXPECT_EQ(call("admin-notification",
                 {{"name", "Grace Hopper"},
                  {"email", "grace@example.com"},
                  {"workspaceName", "Compilers"},
                  {"signupMethod", "Email"},
                  {"country", ""}},
                 user.access_token)
                .status,
            200);
  // Group 1 captures the quoted subject, so a non-empty result means a mail with that exact
  // subject went to the account's own address.
  EXPECT_FALSE(from_mail("grace@example.com", R"(subject="(Welcome to Varnel)\")").empty());
  EXPECT_FALSE(
      from_mail("ops@varnel.example", R"(subject="(New Varnel account: grace@example.com)\")")
          .empty());
  // The address from the welcome body must not appear as a recipient anywhere in the log.
  EXPECT_EQ(server_->log().find("to=victim@example.com"), std::string::npos);
}

// Without a token, four account functions refuse with 401, while the Google exchange stays
// reachable because it is part of signing in.
TEST_P(AccountsFlowTest, SessionlessCallsReachOnlyTheSignUpFunctions) {
  for (const char* name : {"upload-onboarding-docs", "send-welcome-email", "admin-notification",
                           "restore-deleted-record"}) {
    // An empty body is enough. The 401 must come before any body checks, which would otherwise
    // answer 400 or 422.
    EXPECT_EQ(call(name, {}).status, 401) << name;
  }
  // The test server has no Google client configured. The function answers 200 with success false
  // rather than an HTTP error.
  const auto google = call("google-auth-exchange",
                           {{"code", "x"}, {"redirect_uri", "varnel://localhost/auth/callback"}});
  EXPECT_EQ(google.status, 200);
  EXPECT_EQ(json::parse(google.body),
            (json::value{{"success", false}, {"error", "Google sign-in is not configured"}}));
}

// The label function names each instance after its store, so failures show which dialect broke.
INSTANTIATE_TEST_SUITE_P(Stores, AccountsFlowTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         [](const ::testing::TestParamInfo<Dialect>& param_info) {
                           return dialect_name(param_info.param);
                         });

}  // namespace
}  // namespace varnel::test_support
