// Access-token checks, refresh rotation with reuse detection, sign-out, password recovery and
// one-time codes, on both store dialects.
#include <future>

#include "auth_fixture.hpp"

namespace varnel::auth::testing {
namespace {

using State = AuthService::Authn::State;
using AuthSessions = AuthFixture;

TEST_P(AuthSessions, AuthenticateTellsAnonymousUsersAndBadTokensApart) {
  const auto session = signed_up("who@example.com");
  const std::string access = str(session, "access_token");

  auto none = request("GET", "/rest/v1/projects");
  EXPECT_EQ(service().authenticate(none).state, State::anonymous);
  EXPECT_EQ(authenticate(kPublishableKey).state, State::anonymous);
  EXPECT_EQ(authenticate(access).state, State::user);

  for (const std::string& bad :
       {std::string("garbage"), access.substr(0, access.size() - 2) + "xx", access + "."}) {
    const auto authn = authenticate(bad);
    EXPECT_EQ(authn.state, State::invalid) << bad;
    EXPECT_EQ(authn.message, "invalid JWT");
    EXPECT_TRUE(authn.caller.user_id.empty());
  }
  auto basic = request("GET", "/rest/v1/projects");
  basic.headers.emplace_back("authorization", "Basic dXNlcjpwYXNz");
  EXPECT_EQ(service().authenticate(basic).state, State::invalid);

  // A token from another server's key is just as bad.
  AuthConfig other = config;
  other.jwt_secret = "a-completely-different-secret-0123456789";
  AuthService stranger(*store_, other);
  auto sign_in_there = request("POST", "/auth/v1/token", "grant_type=password",
                               R"({"email":"who@example.com","password":"secret-pw"})");
  const auto foreign = body_of(stranger.token(sign_in_there));
  ASSERT_FALSE(str(foreign, "access_token").empty());
  EXPECT_EQ(authenticate(str(foreign, "access_token")).state, State::invalid);

  advance(std::chrono::seconds(3600 + 11));
  const auto expired = authenticate(access);
  EXPECT_EQ(expired.state, State::invalid);
  EXPECT_EQ(expired.message, "JWT expired");
  auto get = request("GET", "/auth/v1/user", "", "", access);
  EXPECT_EQ(service().get_user(get).status, 401);
}

TEST_P(AuthSessions, RefreshRotatesAndAReusedTokenEndsTheWholeSession) {
  config.refresh_reuse_grace_seconds = 0;
  const auto start = signed_up("rot@example.com");
  const std::string first_refresh = str(start, "refresh_token");

  const auto rotated = refresh(first_refresh);
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  const auto next = body_of(rotated);
  EXPECT_NE(str(next, "refresh_token"), first_refresh);
  EXPECT_EQ(str(next.at("user").as_object(), "email"), "rot@example.com");
  EXPECT_EQ(authenticate(str(next, "access_token")).state, State::user);
  // Only hashes are stored.
  EXPECT_EQ(sql("SELECT token_hash FROM auth_refresh_tokens WHERE token_hash = $1", {first_refresh})
                .rows.size(),
            0u);

  // The old token comes back (a thief, or a copy): everything of that session ends.
  const auto reused = refresh(first_refresh);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(str(body_of(reused), "code"), "refresh_token_already_used");
  EXPECT_EQ(str(body_of(reused), "msg"), "Invalid Refresh Token: Already Used");
  EXPECT_EQ(refresh(str(next, "refresh_token")).status, 400);
  EXPECT_EQ(authenticate(str(next, "access_token")).error_code, "session_not_found");
  EXPECT_EQ(authenticate(str(start, "access_token")).error_code, "session_not_found");

  // Other sessions of the same user are untouched.
  const auto other = body_of(sign_in("rot@example.com", "secret-pw"));
  EXPECT_EQ(refresh(str(other, "refresh_token")).status, 200);
  EXPECT_EQ(str(body_of(refresh("not-a-token")), "code"), "refresh_token_not_found");
}

TEST_P(AuthSessions, RefreshesRacingWithinTheGraceAllSucceed) {
  config.refresh_reuse_grace_seconds = 10;
  const std::string token = str(signed_up("race@example.com"), "refresh_token");
  std::vector<std::future<http::Response>> racing;
  for (int i = 0; i < 3; ++i) {
    racing.push_back(std::async(std::launch::async, [&] { return refresh(token); }));
  }
  for (auto& f : racing) {
    const auto response = f.get();
    EXPECT_EQ(response.status, 200) << response.body;
  }
  advance(std::chrono::seconds(11));
  EXPECT_EQ(str(body_of(refresh(token)), "code"), "refresh_token_already_used");
}

TEST_P(AuthSessions, LogoutScopesEndTheRightSessionsAtOnce) {
  const auto a = signed_up("out@example.com");
  const auto b = body_of(sign_in("out@example.com", "secret-pw"));
  const auto c = body_of(sign_in("out@example.com", "secret-pw"));

  auto local = request("POST", "/auth/v1/logout", "scope=local", "", str(a, "access_token"));
  EXPECT_EQ(service().logout(local).status, 204);
  EXPECT_EQ(authenticate(str(a, "access_token")).error_code, "session_not_found");
  EXPECT_EQ(refresh(str(a, "refresh_token")).status, 400);
  EXPECT_EQ(authenticate(str(b, "access_token")).state, State::user);
  EXPECT_EQ(service().logout(local).status, 204);  // again: nothing left to end

  auto others = request("POST", "/auth/v1/logout", "scope=others", "", str(b, "access_token"));
  EXPECT_EQ(service().logout(others).status, 204);
  EXPECT_EQ(authenticate(str(b, "access_token")).state, State::user);
  EXPECT_EQ(authenticate(str(c, "access_token")).error_code, "session_not_found");

  // An expired token still ends its session (global is the client's default scope).
  advance(std::chrono::hours(2));
  auto global = request("POST", "/auth/v1/logout", "", "", str(b, "access_token"));
  EXPECT_EQ(service().logout(global).status, 204);
  EXPECT_EQ(refresh(str(b, "refresh_token")).status, 400);

  auto bad_scope = request("POST", "/auth/v1/logout", "scope=everyone", "", str(b, "access_token"));
  EXPECT_EQ(service().logout(bad_scope).status, 400);
  auto anonymous = request("POST", "/auth/v1/logout");
  EXPECT_EQ(service().logout(anonymous).status, 401);
}

TEST_P(AuthSessions, ASignOutThroughAnotherServerIsSeenAfterTheCacheWindow) {
  config.session_cache_seconds = 0;
  const auto session = signed_up("two@example.com");
  AuthService second(*store_, config);  // a second server sharing the store
  auto out = request("POST", "/auth/v1/logout", "scope=local", "", str(session, "access_token"));
  ASSERT_EQ(second.logout(out).status, 204);
  EXPECT_EQ(authenticate(str(session, "access_token")).error_code, "session_not_found");
}

using AuthRecovery = AuthFixture;

TEST_P(AuthRecovery, MailsALinkAndACodeOnlyToExistingAccounts) {
  signed_up("lost@example.com");
  auto unknown = request("POST", "/auth/v1/recover", "", R"({"email":"ghost@example.com"})");
  const auto for_unknown = service().recover(unknown);
  auto known = request("POST", "/auth/v1/recover",
                       "redirect_to=varnel%3A%2F%2Flocalhost%2Fcreate-new-password",
                       R"({"email":"Lost@Example.com"})");
  const auto for_known = service().recover(known);
  EXPECT_EQ(for_unknown.status, 200);
  EXPECT_EQ(for_known.status, 200);
  EXPECT_EQ(for_unknown.body, "{}");
  EXPECT_EQ(for_known.body, "{}");
  EXPECT_TRUE(last_mail_to("ghost@example.com").empty());

  const std::string mail = last_mail_to("lost@example.com");
  EXPECT_FALSE(match(mail, R"(code in Varnel: (\d{6}))").empty()) << mail;
  EXPECT_NE(mail.find("type=recovery&redirect_to=varnel%3A%2F%2Flocalhost%2Fcreate-new-password"),
            std::string::npos)
      << mail;

  // The link hands a session to the return address.
  const std::string token = match(mail, R"(token=([A-Za-z0-9_-]+))");
  auto open = request("GET", "/auth/v1/verify", "token=" + token + "&type=recovery");
  const auto landed = service().verify_link(open);
  ASSERT_EQ(landed.status, 303);
  EXPECT_EQ(header_of(landed, "Location")
                .rfind("varnel://localhost/create-new-password#access_token=", 0),
            0u);
  EXPECT_NE(header_of(landed, "Location").find("&type=recovery"), std::string::npos);
}

TEST_P(AuthRecovery, TheCodeSignsInOnceAndLetsThePasswordChange) {
  signed_up("code@example.com");
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"code@example.com"})");
  ASSERT_EQ(service().recover(ask).status, 200);
  const std::string code = match(last_mail_to("code@example.com"), R"(code in Varnel: (\d{6}))");

  auto verify =
      request("POST", "/auth/v1/verify", "",
              R"({"type":"recovery","email":"code@example.com","token":")" + code + R"("})");
  const auto verified = service().verify(verify);
  ASSERT_EQ(verified.status, 200) << verified.body;
  const std::string access = str(body_of(verified), "access_token");

  auto change = request("PUT", "/auth/v1/user", "", R"({"password":"recovered-pw"})", access);
  ASSERT_EQ(service().update_user(change).status, 200);
  EXPECT_EQ(sign_in("code@example.com", "recovered-pw").status, 200);
  EXPECT_EQ(sign_in("code@example.com", "secret-pw").status, 400);

  EXPECT_EQ(service().verify(verify).status, 403);  // used
}

TEST_P(AuthRecovery, WrongCodesVoidTheCodeAfterFiveAttempts) {
  signed_up("guess@example.com");
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"guess@example.com"})");
  ASSERT_EQ(service().recover(ask).status, 200);
  const std::string code = match(last_mail_to("guess@example.com"), R"(code in Varnel: (\d{6}))");
  const std::string wrong = code == "000000" ? "111111" : "000000";
  auto attempt = [&](const std::string& token) {
    auto r =
        request("POST", "/auth/v1/verify", "",
                R"({"type":"recovery","email":"guess@example.com","token":")" + token + R"("})");
    return service().verify(r);
  };
  for (int i = 0; i < 5; ++i) {
    const auto response = attempt(wrong);
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(str(body_of(response), "code"), "otp_expired");
  }
  EXPECT_EQ(attempt(code).status, 403);  // the right code no longer helps
}

TEST_P(AuthRecovery, ParallelWrongGuessesNeverExceedTheAttempts) {
  signed_up("swarm@example.com");
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"swarm@example.com"})");
  ASSERT_EQ(service().recover(ask).status, 200);
  const std::string code = match(last_mail_to("swarm@example.com"), R"(code in Varnel: (\d{6}))");
  std::vector<std::future<int>> guesses;
  for (int i = 0; i < 16; ++i) {
    guesses.push_back(std::async(std::launch::async, [&, i] {
      const std::string wrong =
          std::to_string(100000 + i) == code ? "999999" : std::to_string(100000 + i);
      auto r =
          request("POST", "/auth/v1/verify", "",
                  R"({"type":"recovery","email":"swarm@example.com","token":")" + wrong + R"("})");
      return service().verify(r).status;
    }));
  }
  for (auto& g : guesses) EXPECT_EQ(g.get(), 403);
  const auto row = sql("SELECT attempts, used_at FROM auth_one_time_tokens WHERE email = $1",
                       {std::string("swarm@example.com")});
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(cell(row.rows[0][0]), "5");  // each guess took an attempt first; none beyond the five
  EXPECT_FALSE(cell(row.rows[0][1]).empty());
  auto right =
      request("POST", "/auth/v1/verify", "",
              R"({"type":"recovery","email":"swarm@example.com","token":")" + code + R"("})");
  EXPECT_EQ(service().verify(right).status, 403);
}

TEST_P(AuthRecovery, ExpiredCodesAndLinksAreRefused) {
  signed_up("old@example.com");
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"old@example.com"})");
  ASSERT_EQ(service().recover(ask).status, 200);
  const std::string mail = last_mail_to("old@example.com");
  advance(std::chrono::seconds(3601));
  auto verify = request("POST", "/auth/v1/verify", "",
                        R"({"type":"recovery","email":"old@example.com","token":")" +
                            match(mail, R"(code in Varnel: (\d{6}))") + R"("})");
  EXPECT_EQ(service().verify(verify).status, 403);
  auto by_hash = request(
      "POST", "/auth/v1/verify", "",
      R"({"type":"recovery","token_hash":")" + match(mail, R"(token=([A-Za-z0-9_-]+))") + R"("})");
  EXPECT_EQ(service().verify(by_hash).status, 403);
}

TEST_P(AuthRecovery, MagicLinkTokensSignInOnceAndOnlyForTheirType) {
  const auto session = signed_up("magic@example.com");
  const std::string user_id = str(session.at("user").as_object(), "id");
  const std::string token = service().issue_magic_link(user_id);
  auto as_recovery = request("POST", "/auth/v1/verify", "",
                             R"({"type":"recovery","token_hash":")" + token + R"("})");
  EXPECT_EQ(service().verify(as_recovery).status, 403);
  auto verify = request("POST", "/auth/v1/verify", "",
                        R"({"type":"magiclink","token_hash":")" + token + R"("})");
  const auto first = service().verify(verify);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(str(body_of(first).at("user").as_object(), "id"), user_id);
  EXPECT_EQ(service().verify(verify).status, 403);
}

TEST_P(AuthRecovery, RequestsAreRateLimited) {
  config.limits.recover_per_email = {2, std::chrono::seconds(3600)};
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"spam@example.com"})");
  EXPECT_EQ(service().recover(ask).status, 200);
  EXPECT_EQ(service().recover(ask).status, 200);
  const auto limited = service().recover(ask);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(str(body_of(limited), "code"), "over_email_send_rate_limit");
}

TEST_P(AuthRecovery, SweepRemovesWhatCanNoLongerBeUsed) {
  signed_up("sweep@example.com");
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"sweep@example.com"})");
  ASSERT_EQ(service().recover(ask).status, 200);
  service().record_email_proof("someone@example.com");
  EXPECT_EQ(service().sweep(), 0);
  advance(std::chrono::hours(48));
  EXPECT_GE(service().sweep(), 2);
  EXPECT_EQ(sql("SELECT id FROM auth_one_time_tokens").rows.size(), 0u);
  EXPECT_EQ(sql("SELECT email FROM auth_email_proofs").rows.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, AuthSessions,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_name);
INSTANTIATE_TEST_SUITE_P(Stores, AuthRecovery,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_name);

}  // namespace
}  // namespace varnel::auth::testing
