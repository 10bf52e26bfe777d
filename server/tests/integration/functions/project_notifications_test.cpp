// The project added/removed notices: a mail to the caller's own address and a notification row,
// on both stores; plus the real server over HTTP (registration, session required).
#include <boost/json.hpp>
#include <chrono>
#include <thread>

#include "functions/accounts_fixture.hpp"
#include "functions/builtin.hpp"
#include "support/http_client.hpp"

namespace varnel::functions::testing {
namespace {

namespace json = boost::json;

class ProjectNotificationsTest : public AccountsFixture {
 protected:
  // SetUp runs for each test. It puts the project notification functions into a fresh registry and
  // creates ada, whose session address is the one every mail is expected to reach.
  void SetUp() override {
    AccountsFixture::SetUp();
    // IsSkipped is true once the base SetUp has skipped the test. Registering or creating a user
    // after that would touch a store that is not there.
    if (IsSkipped()) return;
    register_project_notifications(registry_);
    ada_ = make_user("ada@example.com");
  }

  // Writes the project row straight into projects, with a fixed mysql provider, and returns the
  // generated id as text. Tests use it to set up projects that the notices can link to or name.
  std::string add_project(const http::Caller& owner, const std::string& name) {
    return cell(sql("INSERT INTO projects (user_id, name, db_provider, db_type) VALUES ($1, $2, "
                    "'mysql', 'mysql') RETURNING id",
                    {owner.user_id, name})
                    .rows.at(0)
                    .at(0));
  }

  // projectName and dbProvider are the values the handlers put into the subject, the body and the
  // notification row. For example, ("Shop", "mysql") yields the subject "Project connected: Shop"
  // and the message "Shop (mysql)".
  static json::object notice(const std::string& project_name, const std::string& provider) {
    // The interface sends the user's address; the mail must not follow it.
    return {{"email", "victim@example.com"},
            {"name", "Ada Lovelace"},
            {"projectName", project_name},
            {"dbProvider", provider}};
  }

  // Calls the registered handler in process, not over HTTP. The tests read 0 as success and an
  // HTTP status such as 400 or 404 as refusal; message, when given, receives the refusal text.
  // find's result is used unchecked, so the function name must be registered.
  int send(const std::string& function, const json::object& body, const http::Caller& caller,
           std::string* message = nullptr) {
    return status_of(registry_.find(function)->handler, body, caller, message);
  }

  // One notification with every column as text. project_id reads as "" when the row has no project
  // link, as the removal assertions show.
  struct Row {
    std::string project_id, title, message, type;
  };
  // Returns the caller's notifications oldest first. Rows written in the same instant can come
  // back in either order, so one test matches rows by type rather than by position.
  std::vector<Row> notifications_of(const http::Caller& caller) {
    std::vector<Row> rows;
    for (const auto& r : sql("SELECT project_id, title, message, notification_type FROM "
                             "notifications WHERE user_id = $1 ORDER BY created_at",
                             {caller.user_id})
                             .rows) {
      rows.push_back({cell(r[0]), cell(r[1]), cell(r[2]), cell(r[3])});
    }
    return rows;
  }
  // Subject of the newest mail queued for that address, or "" when there is none. Because the
  // order is created_at DESC, it returns the removal notice once both notices have been sent.
  std::string last_subject_to(const std::string& email) {
    const auto r =
        sql("SELECT subject FROM mail_outbox WHERE recipient = $1 ORDER BY created_at DESC LIMIT 1",
            {email});
    return r.rows.empty() ? std::string() : cell(r.rows[0][0]);
  }

  Registry registry_;
  http::Caller ada_;
};

TEST_P(ProjectNotificationsTest, AddedAndRemovedMailTheCallerAndLeaveANotification) {
  const std::string shop = add_project(ada_, "Shop");

  EXPECT_EQ(send("project-added-notification", notice("Shop", "mysql"), ada_), 0);
  EXPECT_EQ(last_subject_to("ada@example.com"), "Project connected: Shop");
  // The body greets the request's name field and shows the provider as a label: "mysql" becomes
  // "MySQL".
  const std::string added = last_mail_to("ada@example.com");
  EXPECT_NE(added.find("Hi Ada Lovelace,"), std::string::npos) << added;
  EXPECT_NE(added.find("MySQL project \"Shop\" is now connected"), std::string::npos) << added;

  // Removal after the row is gone: the notice still goes out, unlinked.
  sql("DELETE FROM projects WHERE id = $1", {shop});
  json::object removed = notice("Shop", "mysql");
  // The removal notice names a project whose row was already deleted. The call must still succeed,
  // and it records a notification with no link.
  removed["project_id"] = shop;
  EXPECT_EQ(send("project-deleted-notification", removed, ada_), 0);
  EXPECT_EQ(last_subject_to("ada@example.com"), "Project removed: Shop");
  // Two mails, the added and the removed notice, both went to the session address; none went to
  // the address in the request body.
  EXPECT_EQ(mails_to("ada@example.com"), 2);
  EXPECT_EQ(mails_to("victim@example.com"), 0);

  // The added notice pointed at the project; deleting it took that row along (cascade).
  const auto rows = notifications_of(ada_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].project_id, "");
  EXPECT_EQ(rows[0].title, "Project removed");
  // The message is "<projectName> (<dbProvider>)", and the notification type names the event.
  EXPECT_EQ(rows[0].message, "Shop (mysql)");
  EXPECT_EQ(rows[0].type, "project_removed");
}

// ada and eve each own a project called "Ledger". Without a project_id, the added notice resolves
// the name only among the caller's own projects.
TEST_P(ProjectNotificationsTest, AddedNoticeLinksTheCallersOwnProjectOnly) {
  const auto eve = make_user("eve@example.com");
  const std::string eves = add_project(eve, "Ledger");
  const std::string adas = add_project(ada_, "Ledger");

  // Same name in two accounts: the link goes to the caller's project.
  EXPECT_EQ(send("project-added-notification", notice("Ledger", "mysql"), ada_), 0);
  ASSERT_EQ(notifications_of(ada_).size(), 1u);
  EXPECT_EQ(notifications_of(ada_)[0].project_id, adas);
  EXPECT_EQ(notifications_of(ada_)[0].type, "project_added");

  // Naming another account's project by id: refused like an unknown one for "added", not
  // linked for "removed"; nothing reaches the other account.
  json::object foreign = notice("Ledger", "mysql");
  foreign["project_id"] = eves;
  // 404 is the same answer as for an unknown id, so the caller learns nothing about whether eve's
  // project exists.
  EXPECT_EQ(send("project-added-notification", foreign, ada_), 404);
  EXPECT_EQ(send("project-deleted-notification", foreign, ada_), 0);
  // Both rows may carry the same time: find the removal notice by its type.
  const auto rows = notifications_of(ada_);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    // The added row links to ada's project; the removal row, which named eve's project, is
    // unlinked.
    EXPECT_EQ(row.project_id, row.type == "project_added" ? adas : "") << row.type;
  }
  EXPECT_TRUE(notifications_of(eve).empty());
  EXPECT_EQ(mails_to("eve@example.com"), 0);
}

TEST_P(ProjectNotificationsTest, RefusesBadCallsWithoutSendingAnything) {
  http::Caller no_address = ada_;
  // With the caller's own address cleared, the mail has nowhere to go, so the call is refused with
  // 400.
  no_address.email.clear();
  json::object bad_id = notice("Shop", "neon");
  // Text that is not a well-formed id is refused as malformed (400) before any lookup. The
  // well-formed but unknown id below gets 404 instead.
  bad_id["project_id"] = "1 OR 1=1";
  json::object unknown_id = notice("Shop", "neon");
  unknown_id["project_id"] = "00000000-0000-4000-8000-000000000000";

  const struct {
    const char* what;
    json::object body;
    http::Caller caller;
    int status;
  } cases[] = {
      {"caller without an address", notice("Shop", "neon"), no_address, 400},
      {"no project name", notice("   ", "neon"), ada_, 400},
      {"project id that is not an id", bad_id, ada_, 400},
      {"unknown project id", unknown_id, ada_, 404},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(send("project-added-notification", c.body, c.caller, &message), c.status) << c.what;
    EXPECT_FALSE(message.empty()) << c.what;
  }
  // None of the four refused calls queued a mail or wrote a notification.
  EXPECT_EQ(mails_to("ada@example.com"), 0);
  EXPECT_TRUE(notifications_of(ada_).empty());
}

TEST_P(ProjectNotificationsTest, TypedTextCannotAddMailHeaders) {
  add_project(ada_, "Shop");
  // CR and LF go into each of the three typed fields that reach the mail.
  json::object body = notice("Shop\r\nBcc: victim@example.com", "mysql\nX-Evil: 1");
  body["name"] = "Ada\r\nReply-To: victim@example.com";
  EXPECT_EQ(send("project-added-notification", body, ada_), 0);
  const std::string subject = last_subject_to("ada@example.com");
  EXPECT_EQ(subject.find_first_of("\r\n"), std::string::npos) << subject;
  EXPECT_EQ(subject, "Project connected: ShopBcc: victim@example.com");
}

// Every TEST_P above runs twice, once on the SQLite store and once on the PostgreSQL store;
// dialect_label names each run.
INSTANTIATE_TEST_SUITE_P(Stores, ProjectNotificationsTest,
                         ::testing::Values(test_support::Dialect::sqlite,
                                           test_support::Dialect::postgres),
                         dialect_label);

// Through the running server: registered under both names, a session required, and the mail
// in the server's log goes to the account's own address.
TEST(ProjectNotificationsServerTest, NeedsASessionAndMailsTheAccount) {
  test_support::ServerProcess server(test_support::Dialect::sqlite);
  test_support::HttpClient client;
  // Every post sends the same body, carrying a foreign address, to /functions/v1/<name>. Only the
  // session token changes.
  auto post = [&](const std::string& name, const std::string& token) {
    auto headers = server.headers(token);
    headers.emplace_back("Content-Type", "application/json");
    return client.request("POST", server.base_url() + "/functions/v1/" + name, headers,
                          json::serialize(json::object{{"email", "victim@example.com"},
                                                       {"name", "Grace"},
                                                       {"projectName", "Compilers"},
                                                       {"dbProvider", "custom_postgres"}}));
  };
  const auto grace = server.sign_up("grace@example.com");
  for (const char* name : {"project-added-notification", "project-deleted-notification"}) {
    // With an empty token there is no session, and both names must answer 401.
    EXPECT_EQ(post(name, "").status, 401) << name;
    const auto sent = post(name, grace.access_token);
    ASSERT_EQ(sent.status, 200) << name << " " << sent.body;
    EXPECT_EQ(json::parse(sent.body), (json::value{{"success", true}}));
  }
  std::string log;
  // Polls the server log for up to 500 × 20 ms = 10 s until the removal subject, the later of the
  // two mails, appears. If it never appears, the assertions below fail and print the log.
  for (int i = 0; i < 500 && log.find("Project removed: Compilers") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = server.log();
  }
  EXPECT_NE(log.find("[mail] to=grace@example.com subject=\"Project connected: Compilers\""),
            std::string::npos)
      << log;
  // The body's address appears nowhere in the log: not as a recipient and not in any other line.
  EXPECT_EQ(log.find("victim@example.com"), std::string::npos);
}

}  // namespace
}  // namespace varnel::functions::testing
