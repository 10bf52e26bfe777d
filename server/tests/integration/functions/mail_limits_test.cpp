// How many mails one account can make the server send: each mailing function has an hourly bound
// per account, a refused call sends nothing, and another account is not held back; on both
// stores.
#include <boost/json.hpp>

#include "functions/accounts_fixture.hpp"
#include "functions/builtin.hpp"

namespace varnel::functions::testing {
namespace {

namespace json = boost::json;

// Registers the account-mail and project-notification functions into a registry owned by the test,
// and sets the operator address that admin-notification mails go to.
class MailLimitsTest : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    if (IsSkipped()) return;
    settings.admin_email = "ops@varnel.example";
    register_account_mail(registry_);
    register_project_notifications(registry_);
  }

  // Runs the handler registered under the given name, as the caller given, with the body given.
  json::value run(const std::string& function, const json::object& body,
                  const http::Caller& caller) {
    return call(registry_.find(function)->handler, body, caller);
  }
  int status(const std::string& function, const json::object& body, const http::Caller& caller) {
    return status_of(registry_.find(function)->handler, body, caller);
  }

  Registry registry_;
};

TEST_P(MailLimitsTest, EachMailingFunctionHasAnHourlyBoundPerAccount) {
  const json::object notice{{"projectName", "Shop"}, {"dbProvider", "neon"}};
  // An empty recipient means the mail goes to the calling account's own address. A refused_status
  // of 0 means the refusal is answered with success true and sent false, rather than an error
  // status.
  struct Case {
    std::string function;
    json::object body;
    std::string recipient;  // "": the caller
    int allowed;
    int refused_status;  // 0: answered without sending
  };
  // Hourly bounds: 5 welcome mails, 1 operator notice, and 60 project notices per account.
  const Case cases[] = {
      {"send-welcome-email", {{"firstName", "Ada"}}, "", 5, 429},
      {"admin-notification", {{"name", "Ada"}}, "ops@varnel.example", 1, 0},
      {"project-added-notification", notice, "", 60, 429},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // Each case uses a fresh account, so earlier cases' counts cannot use up its bound. The shared
    // counter also numbers the other accounts.
    const auto user = make_user("user" + std::to_string(n++) + "@example.com");
    const std::string to = c.recipient.empty() ? user.email : c.recipient;
    // Counted before the loop because the operator address is shared by every case.
    const int before = mails_to(to);
    for (int i = 0; i < c.allowed; ++i) ASSERT_EQ(status(c.function, c.body, user), 0) << i;
    EXPECT_EQ(mails_to(to), before + c.allowed);

    if (c.refused_status == 0) {
      EXPECT_EQ(run(c.function, c.body, user), (json::value{{"success", true}, {"sent", false}}));
    } else {
      EXPECT_EQ(status(c.function, c.body, user), c.refused_status);
    }
    // The refused call must not add a mail.
    EXPECT_EQ(mails_to(to), before + c.allowed);

    // Someone else still gets through.
    const auto other = make_user("other" + std::to_string(n++) + "@example.com");
    // A different account is not held back by the first one reaching its bound.
    EXPECT_EQ(status(c.function, c.body, other), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, MailLimitsTest,
                         ::testing::Values(test_support::Dialect::sqlite,
                                           test_support::Dialect::postgres),
                         dialect_label);

}  // namespace
}  // namespace varnel::functions::testing
