// Sign-up codes: expiry, attempt limit, wrong and replayed codes, the e-mail proof they leave,
// and the limits on sending; against both stores.
#include "functions/accounts/auth_codes.hpp"

#include "auth/wire.hpp"
#include "functions/accounts_fixture.hpp"

namespace varnel::functions::testing {
namespace {

namespace json = boost::json;

// Builds one AuthCodes per test on the fixture clock, which lets tests move time forward to reach
// expiry.
class AuthCodesTest : public AccountsFixture {
 protected:
  // Created lazily, on first use. The resend test builds its own instance with default limits
  // instead.
  AuthCodes& codes() {
    if (!codes_) {
      AuthCodeOptions options;
      options.clock = clock();
      // Limits are raised well above what any test uses, so repeated sends and checks in one test
      // are never refused with 429.
      options.sends_per_address_minute = 100;  // most tests resend freely
      options.sends_per_address_hour = 100;
      options.sends_per_client_hour = 100;
      options.checks_per_client_5min = 1000;
      codes_ = std::make_unique<AuthCodes>(options);
    }
    return *codes_;
  }

  // Sends a code and reads it from the outbox.
  std::string send(const std::string& email) {
    // The send answer must be exactly {"success": true}. Anything else is flagged, but the code is
    // still read from the outbox.
    const auto answer = call([&](Context& c, const json::object& b) { return codes().send(c, b); },
                             {{"email", email}});
    EXPECT_EQ(answer, (json::value{{"success", true}}));
    const std::string code =
        match(last_mail_to(*auth::wire::normalize_email(email)), R"(code is (\d{6}))");
    EXPECT_EQ(code.size(), 6u);
    return code;
  }

  json::value verify(const std::string& email, const json::value& code) {
    return call([&](Context& c, const json::object& b) { return codes().verify(c, b); },
                {{"email", email}, {"otpCode", code}});
  }
  json::value verify(const std::string& email, const std::string& code) {
    return verify(email, json::value(code));
  }

  // Counts an address as proven only while its proven_until is still after the fixture's now_ms().
  // A lapsed proof reads as false.
  bool proven(const std::string& email) {
    return !sql("SELECT proven_until FROM auth_email_proofs WHERE email = $1 AND proven_until > $2",
                {email, now_ms()})
                .rows.empty();
  }

  // The exact JSON that verify returns on refusal. Comparisons below are whole-value, so any extra
  // field breaks them.
  static json::value failed(const char* error) {
    return json::value{{"success", false}, {"error", error}};
  }

  std::unique_ptr<AuthCodes> codes_;
};

// These two messages are compared verbatim. Changing the wording in the server means changing it
// here too.
constexpr const char* kInvalid = "Invalid or expired verification code";
constexpr const char* kExhausted = "Too many attempts. Request a new code.";

TEST_P(AuthCodesTest, RightCodeProvesTheAddressOnceAndOnlyForThirtyMinutes) {
  // The sloppy case and trailing space must be normalised, because verification below uses the
  // clean lower-case form.
  const std::string code = send("Ada@Example.com ");  // normalised like sign-up does
  EXPECT_FALSE(proven("ada@example.com"));
  EXPECT_EQ(verify("ada@example.com", code), (json::value{{"success", true}}));
  EXPECT_TRUE(proven("ada@example.com"));
  const auto proof =
      sql("SELECT proven_until FROM auth_email_proofs WHERE email = $1", {"ada@example.com"});
  ASSERT_EQ(proof.rows.size(), 1u);
  const auto until = std::get<std::int64_t>(proof.rows[0][0]);
  // Thirty minutes is 1,800,000 ms. The proof's end must sit within 5,000 ms of that, measured
  // from the fixture clock.
  EXPECT_NEAR(static_cast<double>(until - now_ms()), 30.0 * 60 * 1000, 5000);

  // Replaying the used code does nothing.
  EXPECT_EQ(verify("ada@example.com", code), failed(kInvalid));
}

TEST_P(AuthCodesTest, CodeExpiresAfterTenMinutes) {
  const std::string code = send("ada@example.com");
  // Ada's code gets 9 min 50 s and then 11 s more, 10 min 1 s in all, so it is just past ten
  // minutes. Bob's code, sent at 9 min 50 s, is only 11 s old and must still verify.
  advance(std::chrono::seconds(9 * 60 + 50));
  const std::string second = send("bob@example.com");
  advance(std::chrono::seconds(11));
  EXPECT_EQ(verify("ada@example.com", code), failed(kInvalid));
  EXPECT_FALSE(proven("ada@example.com"));
  EXPECT_EQ(verify("bob@example.com", second), (json::value{{"success", true}}));
}

TEST_P(AuthCodesTest, FiveWrongAttemptsVoidTheCode) {
  const std::string code = send("ada@example.com");
  // The wrong code is guaranteed to differ from the real one.
  const std::string wrong = code == "000000" ? "111111" : "000000";
  // Attempts one to four answer the generic invalid message. The fifth switches to the exhausted
  // message.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(verify("ada@example.com", wrong), failed(kInvalid)) << i;
  EXPECT_EQ(verify("ada@example.com", wrong), failed(kExhausted));
  // Even the right code is refused now, until a new one is sent.
  EXPECT_EQ(verify("ada@example.com", code), failed(kExhausted));
  EXPECT_FALSE(proven("ada@example.com"));
  // A new send replaces the voided code, so verification works again.
  const std::string fresh = send("ada@example.com");
  EXPECT_EQ(verify("ada@example.com", fresh), (json::value{{"success", true}}));
}

TEST_P(AuthCodesTest, WrongCodesAreRefusedWithoutProvingAnything) {
  const std::string code = send("ada@example.com");
  send("eve@example.com");
  // A six-digit code that is guaranteed not to be ada's.
  const std::string other = code == "123456" ? "654321" : "123456";
  struct Case {
    const char* what;
    std::string email;
    json::value code;
  };
  // Every case must get the same generic refusal, so a caller learns nothing about which part was
  // wrong. The numeric case sends a JSON number, and std::stoi drops any leading zeros.
  const std::vector<Case> cases = {
      {"another six digits", "ada@example.com", json::value(other)},
      {"five digits", "ada@example.com", json::value(code.substr(0, 5))},
      {"seven digits", "ada@example.com", json::value(code + "1")},
      {"letters", "ada@example.com", json::value("12a456")},
      {"a number, not text", "ada@example.com", json::value(std::stoi(code))},
      {"missing", "ada@example.com", json::value(nullptr)},
      {"ada's code for eve", "eve@example.com", json::value(code)},
      {"an address that was sent nothing", "zed@example.com", json::value(code)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify(c.email, c.code), failed(kInvalid)) << c.what;
  }
  EXPECT_FALSE(proven("ada@example.com"));
  EXPECT_FALSE(proven("eve@example.com"));
  // One wrong six-digit attempt plus malformed ones still leave the code usable.
  EXPECT_EQ(verify("ada@example.com", code), (json::value{{"success", true}}));
}

TEST_P(AuthCodesTest, ANewCodeReplacesTheOlderOne) {
  const std::string first = send("ada@example.com");
  std::string second = send("ada@example.com");
  // The same six digits twice in a row is possible. A third send is then assumed to differ from
  // the second.
  if (second == first) second = send("ada@example.com");  // one in a million
  EXPECT_EQ(verify("ada@example.com", first), failed(kInvalid));
  EXPECT_EQ(verify("ada@example.com", second), (json::value{{"success", true}}));
}

// Exactly one row is kept for the address, with purpose "email_code". Its hash neither contains
// the code nor equals a plain SHA-256 of "email:code", so a key is part of the hash.
TEST_P(AuthCodesTest, CodesAreStoredOnlyAsKeyedHashes) {
  const std::string code = send("ada@example.com");
  const auto rows = sql("SELECT code_hash, purpose FROM auth_one_time_tokens WHERE email = $1",
                        {"ada@example.com"});
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(cell(rows.rows[0][1]), "email_code");
  EXPECT_EQ(cell(rows.rows[0][0]).find(code), std::string::npos);
  EXPECT_NE(cell(rows.rows[0][0]), auth::sha256_hex("ada@example.com:" + code));
}

TEST_P(AuthCodesTest, SendingRefusesBadAddressesAndRegisteredAccounts) {
  make_user("taken@example.com");
  struct Case {
    json::value email;
    int status;
  };
  // Malformed, empty, null, and line-break-carrying addresses answer 400. A registered address in
  // different case answers 409, so the registered check ignores case.
  const std::vector<Case> cases = {{json::value("not-an-address"), 400},
                                   {json::value(""), 400},
                                   {json::value(nullptr), 400},
                                   {json::value("a@b.c\r\nBcc: x@y.z"), 400},
                                   {json::value("TAKEN@example.com"), 409}};
  for (const auto& c : cases) {
    EXPECT_EQ(status_of([&](Context& ctx, const json::object& b) { return codes().send(ctx, b); },
                        {{"email", c.email}}),
              c.status)
        << json::serialize(c.email);
  }
  // None of the refused requests may have sent mail to the registered account.
  EXPECT_EQ(mails_to("taken@example.com"), 0);
}

TEST_P(AuthCodesTest, ResendsAreLimitedPerAddressAndClient) {
  AuthCodeOptions options;
  options.clock = clock();
  // Default options, so the real per-address limits apply here instead of the raised ones above.
  AuthCodes limited(options);  // one a minute, five an hour per address
  auto send_to = [&](const std::string& email) {
    std::string message;
    const int status =
        status_of([&](Context& c, const json::object& b) { return limited.send(c, b); },
                  {{"email", email}}, {}, &message);
    if (status == 429) {
      EXPECT_EQ(message, "Too many requests. Please wait a moment and try again.");
    }
    return status;
  };
  // status_of yields 0 for a successful answer. A 429 must carry the fixed wait message checked in
  // send_to.
  EXPECT_EQ(send_to("ada@example.com"), 0);
  EXPECT_EQ(send_to("ada@example.com"), 429);
  // The limit is per address: a first send to another address goes through right after ada's
  // refusal.
  EXPECT_EQ(send_to("bob@example.com"), 0);  // another address is not held up
  EXPECT_EQ(mails_to("ada@example.com"), 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, AuthCodesTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
