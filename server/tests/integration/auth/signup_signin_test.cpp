// Sign-up, confirmation link, password sign-in and the user record, on both store dialects.
#include <future>
#include <thread>

#include "auth_fixture.hpp"

namespace varnel::auth::testing {
namespace {

using AuthSignup = AuthFixture;

// The first sign-up uses a mixed-case address and passes a redirect query string, so the checks
// below cover email normalisation, metadata copying, the profile row, the mailed link and the
// later duplicate attempt.
TEST_P(AuthSignup, WithoutProofCreatesAnUnconfirmedUserWithOneProfileAndMailsALink) {
  const auto response =
      signup("Ada@Example.com", "secret-pw",
             R"({"first_name":"Ada","last_name":"Lovelace","country":"United Kingdom",)"
             R"("display_name":"Ada Lovelace"})",
             "redirect_to=varnel%3A%2F%2Flocalhost");
  ASSERT_EQ(response.status, 200) << response.body;
  const auto user = body_of(response);
  EXPECT_FALSE(user.contains("access_token"));  // the user only: confirmation pending
  // The stored address comes back lowercased, so later lookups here use the lowercase form.
  EXPECT_EQ(str(user, "email"), "ada@example.com");
  EXPECT_FALSE(user.contains("email_confirmed_at"));
  EXPECT_EQ(str(user.at("user_metadata").as_object(), "country"), "United Kingdom");
  // app_metadata is filled by the service rather than taken from the request body; provider
  // "email" marks a password sign-up.
  EXPECT_EQ(str(user.at("app_metadata").as_object(), "provider"), "email");

  const auto profiles =
      sql("SELECT display_name, onboarding_completed FROM profiles WHERE user_id = $1",
          {str(user, "id")});
  ASSERT_EQ(profiles.rows.size(), 1u);
  EXPECT_EQ(cell(profiles.rows[0][0]), "Ada Lovelace");
  // The boolean column reads back differently per dialect: SQLite keeps booleans as integers, so
  // either "false" or "0" means onboarding has not been completed.
  EXPECT_TRUE(cell(profiles.rows[0][1]) == "false" || cell(profiles.rows[0][1]) == "0");

  const std::string mail = last_mail_to("ada@example.com");
  // The link must point at the local verify endpoint and carry a token; the redirect from the
  // request travels along in the same link, as the next check shows.
  EXPECT_NE(mail.find("http://127.0.0.1:54321/auth/v1/verify?token="), std::string::npos) << mail;
  EXPECT_NE(mail.find("redirect_to=varnel%3A%2F%2Flocalhost"), std::string::npos) << mail;
  bool logged = false;
  // Besides the mail itself, the server log must name the recipient and the verify link; any
  // single matching line is enough to set the flag.
  for (const auto& line : log_lines()) {
    if (line.find("[mail] to=ada@example.com") != std::string::npos &&
        line.find("link=http://127.0.0.1:54321/auth/v1/verify?token=") != std::string::npos) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);

  // The password is right, but the address is still unconfirmed, so sign-in answers 400 rather
  // than issuing a session.
  const auto early = sign_in("ada@example.com", "secret-pw");
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(str(body_of(early), "msg"), "Email not confirmed");

  // The same address again — in any letter case — is taken, and no second profile appears.
  const auto again = signup("ADA@example.com", "another-pw");
  // The uppercase variant collides with the stored lowercase address, so the service refuses it
  // with 422 instead of creating a second account.
  EXPECT_EQ(again.status, 422);
  EXPECT_EQ(str(body_of(again), "code"), "user_already_exists");
  EXPECT_EQ(str(body_of(again), "msg"), "User already registered");
  // Still exactly one profile row in the whole table, so the refused sign-up left no partial data
  // behind.
  EXPECT_EQ(sql("SELECT id FROM profiles").rows.size(), 1u);
}

TEST_P(AuthSignup, WithAProvenAddressAnswersASessionAndConsumesTheProof) {
  // Recording a proof beforehand makes the sign-up confirm the address at once, so the response is
  // a full session instead of a bare user.
  service().record_email_proof("grace@example.com");
  const auto response = signup("grace@example.com", "secret-pw", R"({"full_name":"Grace Hopper"})");
  ASSERT_EQ(response.status, 200) << response.body;
  const auto session = body_of(response);
  EXPECT_EQ(str(session, "token_type"), "bearer");
  EXPECT_EQ(session.at("expires_in").to_number<int>(), 3600);
  EXPECT_FALSE(str(session, "refresh_token").empty());
  EXPECT_TRUE(session.at("user").as_object().contains("email_confirmed_at"));
  // The display name comes from full_name in the metadata, since no display_name was given.
  EXPECT_EQ(sql("SELECT display_name FROM profiles").rows.at(0).at(0),
            store::Value(std::string("Grace Hopper")));

  // The access token from the sign-up response must authenticate immediately as an ordinary user
  // with the same id and address.
  const auto authn = authenticate(str(session, "access_token"));
  ASSERT_EQ(authn.state, AuthService::Authn::State::user) << authn.message;
  EXPECT_EQ(authn.caller.user_id, str(session.at("user").as_object(), "id"));
  EXPECT_EQ(authn.caller.email, "grace@example.com");
  EXPECT_EQ(authn.caller.role, "authenticated");
  // Once the sign-up uses the proof, its row is deleted, so it cannot confirm the address a second
  // time.
  EXPECT_EQ(sql("SELECT email FROM auth_email_proofs").rows.size(), 0u);
  EXPECT_EQ(sql("SELECT id FROM mail_outbox").rows.size(), 0u);  // nothing left to confirm
}

TEST_P(AuthSignup, AnExpiredProofDoesNotConfirm) {
  service().record_email_proof("late@example.com");
  // Moving the clock 31 minutes forward puts the proof past its lifetime, so the sign-up below
  // still succeeds but returns only the unconfirmed user.
  advance(std::chrono::minutes(31));
  const auto response = signup("late@example.com", "secret-pw");
  ASSERT_EQ(response.status, 200);
  EXPECT_FALSE(body_of(response).contains("access_token"));
}

TEST_P(AuthSignup, AProvenOwnerTakesOverAnUnconfirmedRegistration) {
  // Someone else registered the address first but could never confirm it.
  ASSERT_EQ(signup("owner@example.com", "squatter-pw").status, 200);
  // A fresh proof for the address lets the second sign-up replace the earlier unconfirmed one
  // instead of being refused as a duplicate.
  service().record_email_proof("owner@example.com");
  const auto response = signup("owner@example.com", "owners-pw");
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_TRUE(body_of(response).contains("access_token"));
  // The earlier password no longer works and the new one does, so the proven sign-up replaced the
  // credentials; the profile count shows the account was reused, not duplicated.
  EXPECT_EQ(sign_in("owner@example.com", "squatter-pw").status, 400);
  EXPECT_EQ(sign_in("owner@example.com", "owners-pw").status, 200);
  EXPECT_EQ(sql("SELECT id FROM profiles").rows.size(), 1u);
}

TEST_P(AuthSignup, RefusesBadInputWithTheClientsErrorShapes) {
  struct Case {
    std::string body;
    int status;
    std::string code;
  };
  // Each case pairs a raw request body with the expected status and error code. The second
  // password has five characters but eight UTF-8 bytes and is still refused as weak. The last body
  // is cut off mid-object, so it fails JSON parsing.
  const std::vector<Case> cases = {
      {R"({"email":"a@example.com","password":"12345"})", 422, "weak_password"},
      {R"({"email":"a@example.com","password":"äöü12"})", 422, "weak_password"},
      {R"({"email":"a@example.com"})", 422, "validation_failed"},
      {R"({"email":"not-an-address","password":"secret-pw"})", 400, "email_address_invalid"},
      {R"({"password":"secret-pw"})", 400, "validation_failed"},
      {R"({"email":"a@example.com","password":"secret-pw","data":"x"})", 400, "validation_failed"},
      {R"({"email":"a@example.com",)", 400, "bad_json"},
  };
  for (const auto& c : cases) {
    auto r = request("POST", "/auth/v1/signup", "", c.body);
    // The handler is called directly with a built request, so these checks cover only the signup
    // handler and its error bodies.
    const auto response = service().signup(r);
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(str(body_of(response), "code"), c.code) << c.body;
    // Every answer carries the API version header, error answers included.
    EXPECT_EQ(header_of(response, "X-Supabase-Api-Version"), "2024-01-01");
  }
  auto short_pw =
      request("POST", "/auth/v1/signup", "", R"({"email":"a@example.com","password":"1"})");
  const auto weak = body_of(service().signup(short_pw));
  // A weak-password error lists its reasons in an array; for the one-character password the first
  // reason is "length".
  EXPECT_EQ(weak.at("weak_password").at("reasons").at(0).as_string(), "length");
  // None of the refused bodies may leave a user row behind.
  EXPECT_EQ(sql("SELECT id FROM auth_users").rows.size(), 0u);
}

TEST_P(AuthSignup, ConcurrentSignUpsOfOneAddressCreateOneAccount) {
  // The service is obtained once on the test thread before the four workers start; each worker
  // then only calls signup.
  service();
  std::vector<std::future<int>> results;
  for (int i = 0; i < 4; ++i) {
    // Four sign-ups of one address run at the same time, each on its own thread, and each future
    // yields just the HTTP status.
    results.push_back(std::async(
        std::launch::async, [this] { return signup("race@example.com", "secret-pw").status; }));
  }
  int created = 0, refused = 0;
  for (auto& f : results) {
    const int status = f.get();
    // Each comparison adds 1 or 0, so statuses other than 200 and 422 count toward neither total
    // and would make the sums below fail.
    created += status == 200;
    refused += status == 422;
  }
  // Exactly one sign-up may win; the other three must be refused as duplicates, and only one
  // profile may exist.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(sql("SELECT id FROM profiles").rows.size(), 1u);
}

TEST_P(AuthSignup, ConfirmationLinkRedirectsWithASessionOnce) {
  ASSERT_EQ(signup("link@example.com", "secret-pw", "{}",
                   "redirect_to=varnel%3A%2F%2Flocalhost%2Fwelcome")
                .status,
            200);
  // The token is captured from the mailed link; an empty match means the mail had no usable link
  // and the test stops.
  const std::string token = match(last_mail_to("link@example.com"), R"(token=([A-Za-z0-9_-]+))");
  ASSERT_FALSE(token.empty());

  auto open =
      request("GET", "/auth/v1/verify",
              "token=" + token + "&type=signup&redirect_to=varnel%3A%2F%2Flocalhost%2Fwelcome");
  // Opening the link with an allowed redirect answers 303 to that redirect, with the session in
  // the URL fragment.
  const auto first = service().verify_link(open);
  ASSERT_EQ(first.status, 303) << first.body;
  const std::string location = header_of(first, "Location");
  // rfind with position 0 only matches at the start, so this checks that the Location begins with
  // the redirect followed by the access_token fragment.
  EXPECT_EQ(location.rfind("varnel://localhost/welcome#access_token=", 0), 0u) << location;
  EXPECT_NE(location.find("&refresh_token="), std::string::npos);
  EXPECT_NE(location.find("&token_type=bearer&type=signup"), std::string::npos);
  // The access token is cut from the fragment up to the next '&' and must authenticate on its own.
  const std::string access = match(location, R"(access_token=([^&]+))");
  EXPECT_EQ(authenticate(access).state, AuthService::Authn::State::user);
  EXPECT_EQ(sign_in("link@example.com", "secret-pw").status, 200);  // now confirmed

  // The same link opened a second time still redirects, but the fragment now carries an
  // otp_expired error instead of a session, so the token works only once.
  const auto second = service().verify_link(open);
  ASSERT_EQ(second.status, 303);
  EXPECT_EQ(header_of(second, "Location"),
            "varnel://localhost/welcome#error=access_denied&error_code=otp_expired"
            "&error_description=Email%20link%20is%20invalid%20or%20has%20expired");
}

TEST_P(AuthSignup, HostileRedirectsAreNeverFollowed) {
  // Not on the allow-list at sign-up: the link carries no redirect at all.
  ASSERT_EQ(
      signup("evil@example.com", "secret-pw", "{}", "redirect_to=https%3A%2F%2Fevil.com").status,
      200);
  // A redirect outside the allow-list is dropped at sign-up, so the mailed link does not contain
  // the foreign host at all.
  const std::string mail = last_mail_to("evil@example.com");
  EXPECT_EQ(mail.find("evil.com"), std::string::npos) << mail;
  const std::string token = match(mail, R"(token=([A-Za-z0-9_-]+))");

  // Nor when added to the link afterwards: the address is confirmed on a page of our own.
  auto open = request(
      "GET", "/auth/v1/verify",
      "token=" + token + "&type=signup&redirect_to=http%3A%2F%2Flocalhost%3A8080%40evil.com");
  // A redirect added to the link afterwards is ignored as well: the service answers 200 with its
  // own confirmation page and no Location, and the address still ends up confirmed.
  const auto response = service().verify_link(open);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(header_of(response, "Location").empty());
  EXPECT_NE(response.body.find("confirmed"), std::string::npos);
  EXPECT_EQ(sign_in("evil@example.com", "secret-pw").status, 200);

  auto bogus = request("GET", "/auth/v1/verify",
                       "token=nope&type=signup&redirect_to=https%3A%2F%2Fevil.com");
  // An unknown token is refused with 400 and no Location, even though a redirect was supplied.
  const auto refused = service().verify_link(bogus);
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(header_of(refused, "Location").empty());
}

using AuthSignIn = AuthFixture;

TEST_P(AuthSignIn, WrongPasswordAndUnknownAddressGetTheSameAnswer) {
  signed_up("ok@example.com");
  const auto wrong = sign_in("ok@example.com", "not-the-pw");
  const auto unknown = sign_in("nobody@example.com", "whatever");
  EXPECT_EQ(wrong.status, 400);
  // Byte-identical bodies mean the answer does not reveal whether the address is registered.
  EXPECT_EQ(wrong.body, unknown.body);
  EXPECT_EQ(str(body_of(wrong), "code"), "invalid_credentials");
  EXPECT_EQ(str(body_of(wrong), "msg"), "Invalid login credentials");
  EXPECT_EQ(str(body_of(wrong), "error"), "invalid_grant");

  // Leading spaces and mixed case are normalised before lookup, so this still finds the account.
  const auto ok = sign_in("  OK@Example.com", "secret-pw");
  ASSERT_EQ(ok.status, 200) << ok.body;
  const auto user = body_of(ok).at("user").as_object();
  EXPECT_TRUE(user.contains("last_sign_in_at"));
}

TEST_P(AuthSignIn, RepeatedAttemptsForOneAddressAreLimited) {
  // Three failures per address and client within 60 seconds; the limit is set before the test's
  // first request.
  config.limits.sign_in_failures_per_pair = {3, std::chrono::seconds(60)};
  signed_up("busy@example.com");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sign_in("busy@example.com", "wrong").status, 400);
  // The fourth attempt is refused with 429 even with the right password, because the failures for
  // this address already reached the limit.
  const auto limited = sign_in("busy@example.com", "secret-pw");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(str(body_of(limited), "code"), "over_request_rate_limit");
  EXPECT_FALSE(header_of(limited, "Retry-After").empty());
  // The other address has no failures of its own, so it gets the ordinary 400 instead of 429.
  EXPECT_EQ(sign_in("other@example.com", "x").status, 400);  // other addresses unaffected
}

TEST_P(AuthSignIn, GuessesFromOneAddressNeverLockTheOwnerOutElsewhere) {
  signed_up("victim@example.com");
  auto from = [&](const std::string& address, const std::string& password) {
    // The third argument is the client address, so each call is counted against the pair of
    // account and client.
    return sign_in("victim@example.com", password, address);
  };
  // The attacker's address: five free guesses, then waits that grow with each further failure.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(from("203.0.113.9", "guess-" + std::to_string(i)).status, 400);
  // Five failures from this client have used its free attempts, so even the correct password gets
  // 429 with a 30-second wait.
  const auto refused = from("203.0.113.9", "secret-pw");  // even the right one must wait there
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(str(body_of(refused), "code"), "over_request_rate_limit");
  EXPECT_EQ(header_of(refused, "Retry-After"), "30");

  // The owner, somewhere else, is not affected.
  ASSERT_EQ(from("198.51.100.7", "secret-pw").status, 200);

  // After 31 seconds the 30-second wait is over: guess-5 is checked again and fails with 400, and
  // the very next failure, guess-6, brings a 60-second wait, twice the first.
  advance(std::chrono::seconds(31));
  EXPECT_EQ(from("203.0.113.9", "guess-5").status, 400);
  EXPECT_EQ(header_of(from("203.0.113.9", "guess-6"), "Retry-After"), "60");  // doubled
}

TEST_P(AuthSignIn, GuessingSpreadOverManyAddressesStillLetsTheOwnerIn) {
  // The account-wide ceiling is 10 failures within 15 minutes, counted across all clients.
  config.limits.sign_in_failures_per_account = {10, std::chrono::minutes(15)};
  signed_up("spread@example.com");
  auto from = [&](const std::string& address, const std::string& password) {
    return sign_in("spread@example.com", password, address);
  };
  // Twelve clients fail once each, so none nears its own limit, but together they pass the
  // account's ceiling of 10.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(from("192.0.2." + std::to_string(i), "guess").status, 400) << i;
  }
  // Past the account's ceiling, an address that failed once already waits…
  EXPECT_EQ(from("192.0.2.0", "guess").status, 429);
  // …while a correct password from a new address goes through, and so does a successful
  // address after its own success.
  EXPECT_EQ(from("198.51.100.7", "secret-pw").status, 200);
  // A client that has just signed in successfully is not held back on its next correct attempt,
  // unlike client .0, which had failed before.
  EXPECT_EQ(from("198.51.100.7", "secret-pw").status, 200);
}

using AuthUser = AuthFixture;

TEST_P(AuthUser, ReadAndUpdateTheRecord) {
  // signed_up returns a session object whose access token authorises the requests below.
  const auto session = signed_up("me@example.com");
  const std::string access = str(session, "access_token");

  auto get = request("GET", "/auth/v1/user", "", "", access);
  const auto read = service().get_user(get);
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(str(body_of(read), "email"), "me@example.com");

  auto put = request("PUT", "/auth/v1/user", "",
                     R"({"data":{"full_name":"Me Myself","country":"Kenya"}})", access);
  // The data object is merged into user_metadata and the merged result comes back.
  const auto updated = service().update_user(put);
  ASSERT_EQ(updated.status, 200) << updated.body;
  auto meta = body_of(updated).at("user_metadata").as_object();
  EXPECT_EQ(str(meta, "full_name"), "Me Myself");

  // A null value removes that key while the other keys stay, so data is merged rather than
  // replaced.
  auto remove = request("PUT", "/auth/v1/user", "", R"({"data":{"country":null}})", access);
  meta = body_of(service().update_user(remove)).at("user_metadata").as_object();
  EXPECT_FALSE(meta.contains("country"));
  EXPECT_EQ(str(meta, "full_name"), "Me Myself");

  struct Case {
    std::string body;
    int status;
    std::string code;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"password":"short"})", 422, "weak_password"},
           {R"({"password":"secret-pw","current_password":"secret-pw"})", 422, "same_password"},
           {R"({"email":"new@example.com"})", 422, "email_change_not_supported"},
           {R"({"data":[1]})", 400, "validation_failed"},
       }) {
    // Each case is a PUT with the same valid token: a weak password, a password equal to the
    // current one, an email change, and data that is an array instead of an object.
    auto r = request("PUT", "/auth/v1/user", "", c.body, access);
    const auto response = service().update_user(r);
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(str(body_of(response), "code"), c.code) << c.body;
  }

  // Without an access token the user endpoint answers 401.
  auto anonymous = request("GET", "/auth/v1/user");
  EXPECT_EQ(service().get_user(anonymous).status, 401);
}

TEST_P(AuthUser, ANewPasswordEndsTheOtherSessions) {
  const auto first = signed_up("pw@example.com");
  const auto second = body_of(sign_in("pw@example.com", "secret-pw"));
  auto put = request("PUT", "/auth/v1/user", "",
                     R"({"password":"brand-new-pw","current_password":"secret-pw"})",
                     str(second, "access_token"));
  ASSERT_EQ(service().update_user(put).status, 200);
  // Changing the password ends the first session, whose token now fails with session_not_found,
  // while the session that made the change keeps working.
  EXPECT_EQ(authenticate(str(first, "access_token")).error_code, "session_not_found");
  EXPECT_EQ(authenticate(str(second, "access_token")).state, AuthService::Authn::State::user);
  // Only the new password signs in afterwards.
  EXPECT_EQ(sign_in("pw@example.com", "secret-pw").status, 400);
  EXPECT_EQ(sign_in("pw@example.com", "brand-new-pw").status, 200);
}

TEST_P(AuthUser, ANewPasswordNeedsTheCurrentOneFromAPasswordSession) {
  signed_up("change@example.com");
  const std::string access =
      str(body_of(sign_in("change@example.com", "secret-pw")), "access_token");
  struct Case {
    std::string body;
    int status;
    std::string code;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"password":"next-pw-123"})", 422, "current_password_required"},
           {R"({"password":"next-pw-123","current_password":""})", 422,
            "current_password_required"},
           {R"({"password":"next-pw-123","current_password":"wrong-pw"})", 400,
            "invalid_credentials"},
           {R"({"password":"next-pw-123","current_password":7})", 422, "current_password_required"},
       }) {
    // A session from password sign-in must send the current password as a non-empty string; a
    // missing, empty or numeric value gets 422, and a wrong one gets 400 invalid_credentials.
    auto r = request("PUT", "/auth/v1/user", "", c.body, access);
    const auto response = service().update_user(r);
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(str(body_of(response), "code"), c.code) << c.body;
  }
  auto wrong = request("PUT", "/auth/v1/user", "",
                       R"({"password":"next-pw-123","current_password":"wrong-pw"})", access);
  // The wrong-password answer has its own message, and the failed attempts left the old password
  // in place.
  EXPECT_EQ(str(body_of(service().update_user(wrong)), "msg"), "Current password is incorrect");
  EXPECT_EQ(sign_in("change@example.com", "next-pw-123").status, 400);  // nothing changed

  auto right = request("PUT", "/auth/v1/user", "",
                       R"({"password":"next-pw-123","current_password":"secret-pw"})", access);
  ASSERT_EQ(service().update_user(right).status, 200);
  EXPECT_EQ(sign_in("change@example.com", "next-pw-123").status, 200);

  // The owner hears of it, without either password in the message.
  const std::string notice = last_mail_to("change@example.com");
  EXPECT_NE(notice.find("password of your Varnel account"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("next-pw-123"), std::string::npos);
  EXPECT_EQ(notice.find("secret-pw"), std::string::npos);
  // The notice is stored in the outbox under kind password_changed, and the stored body column is
  // expected to be empty.
  const auto row = sql("SELECT kind, body FROM mail_outbox WHERE recipient = $1 AND kind = $2",
                       {std::string("change@example.com"), std::string("password_changed")});
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(cell(row.rows[0][1]), "");
}

TEST_P(AuthUser, WrongCurrentPasswordsWaitLikeWrongSignIns) {
  // The same per-pair failure limit as sign-in, here three failures per hour.
  config.limits.sign_in_failures_per_pair = {3, std::chrono::hours(1)};
  signed_up("stolen@example.com");
  const std::string access =
      str(body_of(sign_in("stolen@example.com", "secret-pw")), "access_token");
  auto change = [&](const std::string& current) {
    auto r =
        request("PUT", "/auth/v1/user", "",
                R"({"password":"taken-over-pw","current_password":")" + current + R"("})", access);
    return service().update_user(r);
  };
  // Three wrong current passwords count as failed sign-ins, so the fourth attempt gets 429 even
  // with the right one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(change("guess-" + std::to_string(i)).status, 400);
  const auto waiting = change("secret-pw");
  EXPECT_EQ(waiting.status, 429);
  EXPECT_FALSE(header_of(waiting, "Retry-After").empty());
  // Password sign-in for the same account and client shares that counter and waits too.
  EXPECT_EQ(sign_in("stolen@example.com", "secret-pw").status, 429);  // same pair, same wait
}

TEST_P(AuthUser, PasswordChangesPerUserAreLimited) {
  // Two password changes per user per hour; each step passes the previous password as the current
  // one.
  config.limits.password_change_per_user = {2, std::chrono::hours(1)};
  signed_up("often@example.com");
  const std::string access =
      str(body_of(sign_in("often@example.com", "secret-pw")), "access_token");
  const std::vector<std::string> passwords = {"secret-pw", "second-pw", "third-pw", "fourth-pw"};
  for (std::size_t i = 1; i < passwords.size(); ++i) {
    auto r = request("PUT", "/auth/v1/user", "",
                     R"({"password":")" + passwords[i] + R"(","current_password":")" +
                         passwords[i - 1] + R"("})",
                     access);
    const auto response = service().update_user(r);
    // Changes 1 and 2 go through with 200; change 3 is the third within the hour and gets 429.
    EXPECT_EQ(response.status, i <= 2 ? 200 : 429) << i;
  }
}

TEST_P(AuthUser, LinkSessionsSetAPasswordWithoutTheCurrentOneOnlyForAWhile) {
  const auto session = signed_up("linked@example.com");
  const std::string user_id = str(session.at("user").as_object(), "id");
  // Each call issues a magic-link hash for the user and verifies it through the POST verify
  // endpoint, returning the new session's access token.
  auto magic = [&] {
    auto r = request(
        "POST", "/auth/v1/verify", "",
        R"({"type":"magiclink","token_hash":")" + service().issue_magic_link(user_id) + R"("})");
    return str(body_of(service().verify(r)), "access_token");
  };
  auto set = [&](const std::string& access, const std::string& password) {
    auto r = request("PUT", "/auth/v1/user", "", R"({"password":")" + password + R"("})", access);
    return service().update_user(r);
  };
  // A session from a link just opened may set a password without the current one.
  const std::string fresh = magic();
  EXPECT_EQ(set(fresh, "from-the-link").status, 200);
  const std::string stale = magic();
  // Sixteen minutes after its link was opened, the session must show the current password again.
  advance(std::chrono::minutes(16));
  EXPECT_EQ(str(body_of(set(stale, "too-late-pw")), "code"), "current_password_required");

  // An account without a password (a Google sign-up) sets its first one from any session.
  sql("UPDATE auth_users SET password_hash = NULL WHERE id = $1", {user_id});
  // With password_hash cleared by the update above, the account has no password, so even the stale
  // link session may set its first one, which then signs in.
  EXPECT_EQ(set(stale, "first-own-pw").status, 200);
  EXPECT_EQ(sign_in("linked@example.com", "first-own-pw").status, 200);
}

// Each suite runs once per store dialect, SQLite and PostgreSQL, and dialect_name turns the
// dialect into the instance's name suffix.
INSTANTIATE_TEST_SUITE_P(Stores, AuthSignup, ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         dialect_name);
INSTANTIATE_TEST_SUITE_P(Stores, AuthSignIn, ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         dialect_name);
INSTANTIATE_TEST_SUITE_P(Stores, AuthUser, ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         dialect_name);

}  // namespace
}  // namespace varnel::auth::testing
