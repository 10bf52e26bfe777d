// The mailer: outbox rows, SMTP delivery (against a fake SMTP server) and the log-only mode.
#include "auth/mailer.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "auth_fixture.hpp"
#include "fake_smtp_server.hpp"

namespace varnel::auth::testing {
namespace {

using AuthMailer = AuthFixture;

TEST_P(AuthMailer, RecoveryMailGoesOverSmtpAndIsRecordedWithoutLoggingTheCode) {
  FakeSmtpServer smtp;
  config.mail.smtp_url = "smtp://127.0.0.1:" + std::to_string(smtp.port());
  config.mail.from = "Varnel <no-reply@varnel.test>";
  signed_up("smtp@example.com");
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"smtp@example.com"})");
  ASSERT_EQ(service().recover(ask).status, 200);
  service().mailer().flush();

  const auto messages = smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].mail_from, "<no-reply@varnel.test>");
  ASSERT_EQ(messages[0].rcpt_to.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to[0], "<smtp@example.com>");
  EXPECT_NE(messages[0].data.find("Subject: Reset your Varnel password\r\n"), std::string::npos);
  EXPECT_NE(messages[0].data.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
  const std::string code = match(messages[0].data, R"(code in Varnel: (\d{6}))");
  ASSERT_FALSE(code.empty()) << messages[0].data;

  const auto row = sql("SELECT sent_at, transport, error FROM mail_outbox WHERE recipient = $1",
                       {std::string("smtp@example.com")});
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_FALSE(cell(row.rows[0][0]).empty());
  EXPECT_EQ(cell(row.rows[0][1]), "smtp");
  EXPECT_TRUE(cell(row.rows[0][2]).empty());
  for (const auto& line : log_lines()) EXPECT_EQ(line.find(code), std::string::npos) << line;
}

TEST_P(AuthMailer, AFailedDeliveryStaysInTheOutboxWithItsError) {
  int port = 0;
  {
    FakeSmtpServer closed;  // a port nobody listens on once it is gone
    port = closed.port();
  }
  auth::Mailer mailer({"smtp://user:hunter2@127.0.0.1:" + std::to_string(port),
                       "no-reply@varnel.test", std::chrono::seconds(5)});
  mailer.send(*store_, {"to@example.com", "Hello", "Body", "", ""});
  mailer.flush();
  const auto row = sql("SELECT sent_at, error, body FROM mail_outbox");
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_TRUE(cell(row.rows[0][0]).empty());
  EXPECT_FALSE(cell(row.rows[0][1]).empty());
  EXPECT_EQ(cell(row.rows[0][2]), "Body");
  for (const auto& line : log_lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_P(AuthMailer, NoLiveLinkOrCodeStaysInTheStoreOnceMailed) {
  auto ask_recovery = [&] {
    auto r = request("POST", "/auth/v1/recover", "", R"({"email":"kept@example.com"})");
    ASSERT_EQ(service().recover(r).status, 200);
  };
  ASSERT_EQ(signup("kept@example.com", "secret-pw").status, 200);  // no proof: a confirmation mail
  const std::string confirmation = last_mail_to("kept@example.com");
  ask_recovery();
  const std::string recovery = last_mail_to("kept@example.com");
  std::vector<std::string> secrets;
  for (const auto* mail : {&confirmation, &recovery}) {
    secrets.push_back(match(*mail, R"(code in Varnel: (\d{6}))"));
    secrets.push_back(match(*mail, R"(token=([A-Za-z0-9_-]+))"));
  }
  for (const auto& secret : secrets) ASSERT_GE(secret.size(), 6u);

  const auto rows = sql("SELECT kind, body, subject FROM mail_outbox ORDER BY kind");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(cell(rows.rows[0][0]), "recovery");
  EXPECT_EQ(cell(rows.rows[1][0]), "signup");
  for (const auto& row : rows.rows) {
    EXPECT_EQ(cell(row[1]), "");
    for (const auto& secret : secrets) EXPECT_EQ(cell(row[2]).find(secret), std::string::npos);
  }
  if (GetParam() != Dialect::sqlite) return;
  // Every byte the SQLite store wrote (main file, WAL, journal) is free of them.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& secret : secrets) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    }
  }
}

TEST_P(AuthMailer, ADeliveredMessageKeepsNoBody) {
  FakeSmtpServer smtp;
  config.mail.smtp_url = "smtp://127.0.0.1:" + std::to_string(smtp.port());
  config.mail.from = "Varnel <no-reply@varnel.test>";
  signed_up("gone@example.com");
  auto ask = request("POST", "/auth/v1/recover", "", R"({"email":"gone@example.com"})");
  ASSERT_EQ(service().recover(ask).status, 200);
  service().mailer().flush();
  ASSERT_EQ(smtp.messages().size(), 1u);
  const auto row = sql("SELECT body, kind, sent_at FROM mail_outbox WHERE recipient = $1",
                       {std::string("gone@example.com")});
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(cell(row.rows[0][0]), "");
  EXPECT_EQ(cell(row.rows[0][1]), "recovery");
  EXPECT_FALSE(cell(row.rows[0][2]).empty());
}

TEST_P(AuthMailer, RefusesAddressesAndSubjectsThatCouldInjectHeaders) {
  auth::Mailer mailer;
  const std::vector<Mail> bad = {
      {"to@example.com\r\nBcc: all@example.com", "Hi", "", "", ""},
      {"a@example.com, b@example.com", "Hi", "", "", ""},
      {"to@example.com", "Hi\r\nBcc: all@example.com", "", "", ""},
      {"", "Hi", "", "", ""},
  };
  for (const auto& mail : bad) EXPECT_THROW(mailer.send(*store_, mail), std::invalid_argument);
  EXPECT_EQ(sql("SELECT id FROM mail_outbox").rows.size(), 0u);
  EXPECT_THROW(auth::Mailer({"http://mail.example.com", "a@b.c", std::chrono::seconds(1)}),
               std::invalid_argument);
}

TEST(AuthMailFormat, EncodesNonAsciiSubjectsAndUsesCrlfLines) {
  const std::string message =
      format_message({"", "Varnel <no-reply@varnel.test>", {}},
                     {"to@example.com", "Grüße", "line one\nline two", "", ""}, "id-1");
  EXPECT_NE(message.find("Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"), std::string::npos) << message;
  EXPECT_NE(message.find("Message-ID: <id-1@varnel.test>\r\n"), std::string::npos);
  EXPECT_NE(message.find("\r\n\r\nline one\r\nline two\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, AuthMailer, ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         dialect_name);

}  // namespace
}  // namespace varnel::auth::testing
