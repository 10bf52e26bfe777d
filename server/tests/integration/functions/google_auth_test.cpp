// Google sign-in: the code exchange against a fake token endpoint over real HTTP, the claims it
// insists on, the accounts it finds or creates, and the single-use sign-in token it hands out
// (redeemed through the accounts service like the interface does).
#include "functions/accounts/google_auth.hpp"

#include "../../fakes/fake_google_token_server.hpp"
#include "auth/auth_service.hpp"
#include "core/ids.hpp"
#include "functions/accounts_fixture.hpp"

namespace varnel::functions::testing {
namespace {

namespace json = boost::json;

// The fake token server is started with this client id and secret, and SetUp copies them into the
// settings. An exchange that sends anything else is refused there.
constexpr const char* kClientId = "1234-varnel.apps.googleusercontent.com";
constexpr const char* kSecret = "GOCSPX-test-secret";
constexpr const char* kRedirect = "varnel://localhost/auth/callback";

class GoogleAuthTest : public AccountsFixture {
 protected:
  // The base SetUp can skip the test, for example PostgreSQL without a URL. The early return keeps
  // the fake server from starting in that case.
  void SetUp() override {
    AccountsFixture::SetUp();
    if (IsSkipped()) return;
    google_ = std::make_unique<fakes::FakeGoogleTokenServer>(kClientId, kSecret);
    settings.google_client_id = kClientId;
    settings.google_client_secret = kSecret;
    // The function is pointed at the fake endpoint's URL instead of Google's.
    settings.google_token_url = google_->token_url();
  }

  json::value exchange(const std::string& code, const std::string& redirect = kRedirect) {
    return call([](Context& c, const json::object& b) { return google_auth_exchange(c, b); },
                {{"code", code}, {"redirect_uri", redirect}});
  }
  int exchange_status(const std::string& code, const std::string& redirect = kRedirect) {
    return status_of([](Context& c, const json::object& b) { return google_auth_exchange(c, b); },
                     {{"code", code}, {"redirect_uri", redirect}});
  }

  // POST /auth/v1/verify with the token hash, as the callback page does.
  http::Response redeem(const std::string& token_hash) {
    if (!auth_) {
      auth::AuthConfig config;
      config.jwt_secret = settings.jwt_secret;
      config.publishable_key = "pk";
      auth_ = std::make_unique<auth::AuthService>(*store_, config);
    }
    // Both the remote and the client address are loopback, like a local callback page.
    http::Request r;
    r.method = "POST";
    r.path = "/auth/v1/verify";
    r.remote_address = "127.0.0.1";
    r.client_address = "127.0.0.1";
    // The token is redeemed as a "magiclink" by its token_hash, the same path the interface's
    // callback uses.
    r.body = json::serialize(json::object{{"type", "magiclink"}, {"token_hash", token_hash}});
    return auth_->verify(r);
  }

  std::unique_ptr<fakes::FakeGoogleTokenServer> google_;
  std::unique_ptr<auth::AuthService> auth_;
};

TEST_P(GoogleAuthTest, NewUserGetsAnAccountAProfileAndASingleUseSignInToken) {
  // The claims carry a mixed-case address. The account is then looked up in lower case.
  google_->issue_code("code-1", kRedirect,
                      google_->claims_for("Grace@Example.com", "Grace Hopper"));
  const auto answer = exchange("code-1");
  ASSERT_TRUE(answer.as_object().at("success").as_bool()) << json::serialize(answer);
  EXPECT_TRUE(answer.as_object().at("is_new_user").as_bool());
  const std::string token = str(answer, "token");
  ASSERT_FALSE(token.empty());

  auto db = store_->session();
  const auto user = auth::accounts::find_user_by_email(*db, "grace@example.com");
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->email_confirmed_at);
  // An account created through Google has its e-mail marked confirmed and no password.
  EXPECT_TRUE(user->password_hash.empty());
  EXPECT_EQ(user->app_metadata.at("provider"), "google");
  EXPECT_EQ(user->user_metadata.at("full_name"), "Grace Hopper");
  const auto profile =
      sql("SELECT display_name, onboarding_completed FROM profiles WHERE user_id = $1", {user->id});
  ASSERT_EQ(profile.rows.size(), 1u);
  EXPECT_EQ(cell(profile.rows[0][0]), "Grace Hopper");
  EXPECT_FALSE(flag(profile.rows[0][1]));
  // Only its hash is stored.
  EXPECT_TRUE(
      sql("SELECT id FROM auth_one_time_tokens WHERE token_hash = $1", {token}).rows.empty());

  // First redemption gives a bearer session, and a second one is refused with 403.
  const auto session = redeem(token);
  ASSERT_EQ(session.status, 200) << session.body;
  EXPECT_EQ(str(json::parse(session.body), "token_type"), "bearer");
  EXPECT_EQ(redeem(token).status, 403);  // once
  // The code was good once at Google too.
  EXPECT_EQ(exchange_status("code-1"), 401);
}

TEST_P(GoogleAuthTest, ReturningUserKeepsTheAccountAndIsNotNew) {
  // make_user creates an account with a password, which must survive the Google sign-in.
  const auto existing = make_user("ada@example.com");
  google_->issue_code("code-2", kRedirect, google_->claims_for("ada@example.com", "Ada L"));
  const auto answer = exchange("code-2");
  EXPECT_FALSE(answer.as_object().at("is_new_user").as_bool());
  auto db = store_->session();
  const auto user = auth::accounts::find_user_by_email(*db, "ada@example.com");
  EXPECT_EQ(user->id, existing.user_id);
  EXPECT_FALSE(user->password_hash.empty());  // the password still works
  // The providers list gains "google" after the existing "email", in that order.
  EXPECT_EQ(json::serialize(user->app_metadata.at("providers")), R"(["email","google"])");
  EXPECT_EQ(redeem(str(answer, "token")).status, 200);
}

// An unconfirmed account holding the address loses its password hash when Google vouches for the
// address, and becomes confirmed.
TEST_P(GoogleAuthTest, UnprovenSignUpOfTheSameAddressLosesItsPassword) {
  // Someone signed up with this address without ever confirming it.
  auth::accounts::User squatter;
  squatter.id = core::new_uuid();
  squatter.email = "grace@example.com";
  // A hash not set by the real owner. After the exchange it must be gone.
  squatter.password_hash = "$argon2id$chosen-by-someone-else";
  squatter.created_at = squatter.updated_at = now_ms();
  {
    auto db = store_->session();
    auth::accounts::insert_user(*db, squatter);
  }
  google_->issue_code("code-3", kRedirect, google_->claims_for("grace@example.com", "Grace"));
  const auto answer = exchange("code-3");
  EXPECT_TRUE(answer.as_object().at("is_new_user").as_bool());  // asked to set a password
  auto db = store_->session();
  const auto user = auth::accounts::find_user_by_email(*db, "grace@example.com");
  EXPECT_TRUE(user->password_hash.empty());
  EXPECT_TRUE(user->email_confirmed_at);
}

// Claims that name another client, another issuer, a past or missing expiry, or a multi-audience
// token issued to another party answer 401. A missing or unverified e-mail answers 403.
TEST_P(GoogleAuthTest, RefusesWhatGoogleDidNotVouchFor) {
  struct Case {
    const char* what;
    std::function<void(json::object&)> change;
    int status;
  };
  const std::vector<Case> cases = {
      {"other audience", [](json::object& c) { c["aud"] = "someone-else"; }, 401},
      {"other issuer", [](json::object& c) { c["iss"] = "https://evil.example"; }, 401},
      {"expired", [](json::object& c) { c["exp"] = 1000; }, 401},
      {"no expiry", [](json::object& c) { c.erase("exp"); }, 401},
      {"unverified e-mail", [](json::object& c) { c["email_verified"] = false; }, 403},
      {"no e-mail", [](json::object& c) { c.erase("email"); }, 403},
      {"several audiences, other party",
       [](json::object& c) {
         // The audience includes this client id, but azp names another party, and that alone must
         // lead to refusal.
         c["aud"] = json::array{kClientId, "other"};
         c["azp"] = "other";
       },
       401},
  };
  // A counter gives each case its own code, so one case's code cannot be reused by the next.
  int n = 0;
  for (const auto& c : cases) {
    auto claims = google_->claims_for("mallory@example.com", "M");
    c.change(claims);
    const std::string code = "bad-" + std::to_string(n++);
    google_->issue_code(code, kRedirect, claims);
    EXPECT_EQ(exchange_status(code), c.status) << c.what;
  }
  auto db = store_->session();
  // No case may leave an account behind for the refused address.
  EXPECT_FALSE(auth::accounts::find_user_by_email(*db, "mallory@example.com"));
}

// A redirect outside the app's scheme and host answers 400, as does an empty code, before the
// token endpoint is contacted.
TEST_P(GoogleAuthTest, RefusesBadRequestsBeforeAskingGoogle) {
  google_->issue_code("code-4", kRedirect, google_->claims_for("x@example.com", "X"));
  EXPECT_EQ(exchange_status("code-4", "https://evil.example/auth/callback"), 400);
  // The text before '@' here is user info, so the actual host is evil.example, and it is refused.
  EXPECT_EQ(exchange_status("code-4", "varnel://localhost@evil.example/auth/callback"), 400);
  EXPECT_EQ(exchange_status(""), 400);
  // The fake server counted no requests, so all three refusals happened locally.
  EXPECT_EQ(google_->requests(), 0);
  // A code issued for another return address is refused by Google.
  EXPECT_EQ(exchange_status("code-4", "http://localhost:8080/auth/callback"), 401);
}

// Clearing only the secret is enough to count as not configured, and no request is made.
TEST_P(GoogleAuthTest, WithoutClientSettingsItSaysSo) {
  settings.google_client_secret.clear();
  EXPECT_EQ(exchange("anything"),
            (json::value{{"success", false}, {"error", "Google sign-in is not configured"}}));
  EXPECT_EQ(google_->requests(), 0);
}

TEST_P(GoogleAuthTest, PlainHttpTokenEndpointOnlyOnLoopback) {
  settings.google_token_url = "http://oauth.example.com/token";
  EXPECT_EQ(exchange_status("code"), 500);
  settings.google_token_url = "http://127.0.0.1:1/token";  // nothing listens
  EXPECT_EQ(exchange_status("code"), 502);
}

INSTANTIATE_TEST_SUITE_P(Stores, GoogleAuthTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
