#include "providers/errors.hpp"

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include <boost/json.hpp>

#include "../../fakes/fake_mysql_error_server.hpp"
#include "providers/mysql_provider.hpp"
#include "providers/provider_hub.hpp"

namespace varnel::providers {
namespace {

const std::vector<std::string> kSecrets = {"Pa55word!",
                                           "postgres://app:Pa55word!@db.example.com/shop"};

TEST(Scrub, RemovesSecretsAndUrlPasswords) {
  EXPECT_EQ(scrub("failed for postgres://app:Pa55word!@db.example.com/shop", kSecrets),
            "failed for ***");
  EXPECT_EQ(scrub("password Pa55word! was wrong", kSecrets), "password *** was wrong");
  EXPECT_EQ(scrub("mongodb://u:other@h:1/db refused", {}), "mongodb://u:***@h:1/db refused");
  EXPECT_EQ(scrub("mysql://u@h/db is fine", {}), "mysql://u@h/db is fine");
  EXPECT_EQ(scrub("pw ab in text", {"ab"}), "pw ab in text");  // too short to be told apart
}

TEST(PostgresErrors, MapsLibpqTextsToReadableKinds) {
  struct Case {
    std::string message, sqlstate;
    Phase phase;
    ErrorKind kind;
    std::string contains;
  };
  const Case cases[] = {
      {"connection to server at \"db.example.com\" (1.2.3.4), port 5432 failed: FATAL:  password "
       "authentication "
       "failed for user \"app\"",
       "", Phase::connect, ErrorKind::auth_failed, "check the user name and password"},
      {"connection to server at \"h\", port 5432 failed: FATAL:  database \"shop\" does not exist",
       "", Phase::connect, ErrorKind::no_database, "\"shop\" does not exist"},
      {"connection to server at \"h\", port 5432 failed: FATAL:  role \"ghost\" does not exist", "",
       Phase::connect, ErrorKind::auth_failed, "Authentication failed"},
      {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server "
       "running on that "
       "host and accepting TCP/IP connections?",
       "", Phase::connect, ErrorKind::refused, "Connection refused"},
      {"connection to server at \"h\", port 5432 failed: server does not support SSL, but SSL was "
       "required",
       "", Phase::connect, ErrorKind::tls, "does not offer it"},
      {"connection to server at \"h\", port 5432 failed: FATAL:  no pg_hba.conf entry for host "
       "\"1.2.3.4\", user "
       "\"app\", database \"shop\", no encryption",
       "", Phase::connect, ErrorKind::tls, "sslmode=require"},
      {"SSL error: certificate verify failed", "", Phase::connect, ErrorKind::tls,
       "TLS connection"},
      {"timeout expired", "", Phase::connect, ErrorKind::timeout, "Timed out"},
      {"ERROR:  canceling statement due to statement timeout", "57014", Phase::statement,
       ErrorKind::timeout, "time limit"},
      {"ERROR:  permission denied for table users", "42501", Phase::statement,
       ErrorKind::permission, "permission denied for table users"},
      {"ERROR:  duplicate key value violates unique constraint \"users_email_key\"\nDETAIL:  Key "
       "(email)=(a) already "
       "exists.",
       "23505", Phase::statement, ErrorKind::conflict, "users_email_key"},
      {"ERROR:  invalid input syntax for type integer: \"abc\"", "22P02", Phase::statement,
       ErrorKind::invalid_request, "invalid input syntax"},
      {"ERROR:  syntax error at or near \"SELEC\"", "42601", Phase::statement,
       ErrorKind::query_failed, "syntax error at or near"},
      {"FATAL:  sorry, too many clients already", "53300", Phase::connect, ErrorKind::busy,
       "too many connections"},
  };
  for (const auto& c : cases) {
    auto e = map_postgres_error(c.message, c.sqlstate, c.phase, "db.example.com", "shop", kSecrets);
    EXPECT_EQ(e.kind(), c.kind) << c.message;
    EXPECT_NE(std::string(e.what()).find(c.contains), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("Pa55word"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("ERROR:"), std::string::npos) << e.what();
  }
}

TEST(MysqlErrors, MapsClientAndServerCodes) {
  struct Case {
    unsigned code;
    std::string message;
    Phase phase;
    ErrorKind kind;
  };
  const Case cases[] = {
      {1045, "Access denied for user 'app'@'10.0.0.1' (using password: YES)", Phase::connect,
       ErrorKind::auth_failed},
      {1049, "Unknown database 'shop'", Phase::connect, ErrorKind::no_database},
      {1044, "Access denied for user 'app'@'%' to database 'shop'", Phase::connect,
       ErrorKind::no_database},
      {1044, "Access denied for user 'app'@'%' to database 'other'", Phase::statement,
       ErrorKind::permission},
      {2005, "Unknown server host 'nohost' (-2)", Phase::connect, ErrorKind::unknown_host},
      {2002, "Can't connect to server on '127.0.0.1' (111)", Phase::connect, ErrorKind::refused},
      {2002, "Can't connect to server on '10.9.9.9' (110)", Phase::connect, ErrorKind::timeout},
      {2026, "SSL connection error: SSL is required, but the server does not support it",
       Phase::connect, ErrorKind::tls},
      {1969, "Query execution was interrupted (max_statement_time exceeded)", Phase::statement,
       ErrorKind::timeout},
      {3024, "Query execution was interrupted, maximum statement execution time exceeded",
       Phase::statement, ErrorKind::timeout},
      {1142, "SELECT command denied to user 'app'@'%' for table 'secrets'", Phase::statement,
       ErrorKind::permission},
      {1062, "Duplicate entry 'a@b' for key 'email'", Phase::statement, ErrorKind::conflict},
      {1064, "You have an error in your SQL syntax", Phase::statement, ErrorKind::query_failed},
      {1048, "Column 'name' cannot be null", Phase::statement, ErrorKind::invalid_request},
      {2013, "Lost connection to server during query", Phase::statement, ErrorKind::timeout},
  };
  for (const auto& c : cases) {
    auto e = map_mysql_error(c.code, c.message, c.phase, "db.example.com", "shop", kSecrets);
    EXPECT_EQ(e.kind(), c.kind) << c.code << " " << c.message;
  }
  // The database's own words stay where they help.
  auto syntax = map_mysql_error(1064, "You have an error in your SQL syntax near 'SELEC'",
                                Phase::statement, "h", "d", {});
  EXPECT_NE(std::string(syntax.what()).find("near 'SELEC'"), std::string::npos);
}

TEST(ErrorStatus, EachKindAnswersWithAFittingStatus) {
  EXPECT_EQ(ProviderError(ErrorKind::invalid_request, "x").http_status(), 400);
  EXPECT_EQ(ProviderError(ErrorKind::not_found, "x").http_status(), 404);
  EXPECT_EQ(ProviderError(ErrorKind::conflict, "x").http_status(), 409);
  EXPECT_EQ(ProviderError(ErrorKind::auth_failed, "x").http_status(), 502);
  EXPECT_EQ(ProviderError(ErrorKind::timeout, "x").http_status(), 504);
  EXPECT_EQ(ProviderError(ErrorKind::busy, "x").http_status(), 503);
}

TEST(DriverErrors, HostileBytesBecomeValidUtf8BeforeTheyReachJson) {
  // A server may answer with any bytes; the texts go into JSON answers and must stay UTF-8.
  const std::string bad = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    ProviderError error;
    std::string expected_part;
  };
  const Case cases[] = {
      {"MySQL statement error",
       map_mysql_error(1064, "syntax error near '\xFF\xFE'", Phase::statement, "h", "d", {}),
       "near '" + bad + "'"},
      {"MySQL login refusal",
       map_mysql_error(4000, "Rogue\xC0\xAF greeting", Phase::connect, "h", "d", {}),
       "Rogue" + bad + " greeting"},
      {"PostgreSQL server message",
       map_postgres_error("ERROR:  relation \"caf\xE9\" does not exist", "42P01",
                          Phase::statement, "h", "d", {}),
       "relation \"caf" + bad + "\""},
      {"MongoDB message",
       map_mongo_error(MONGOC_ERROR_COMMAND, 2, "bad \xED\xA0\x80 value", {}),
       "bad " + bad + " value"},
      {"cut short with a secret after it",
       map_mysql_error(1064, "near '\xE2\x82' pw=s3cret-pass", Phase::statement, "h", "d",
                       {"s3cret-pass"}),
       "near '" + bad + "' pw=***"},
      {"detail text", ProviderError(ErrorKind::query_failed, "x", "DETAIL \x80"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(core::is_valid_utf8(c.error.what())) << c.name;
    EXPECT_TRUE(core::is_valid_utf8(c.error.detail())) << c.name;
    EXPECT_NE(std::string(c.error.what()).find(c.expected_part), std::string::npos)
        << c.name << ": " << c.error.what();
  }
  EXPECT_TRUE(core::is_valid_utf8(scrub("pw \xF5\x80 in postgres://u:x\xFFy@h/db", {})));
}

TEST(DriverErrors, AHostileMysqlServersBytesReachTheAnswerAsValidUtf8) {
  const fakes::FakeMysqlErrorServer server(1130, "Host '\xFF\xFE\xC0' is not allowed\x80");
  ProviderHub hub{ProviderSettings{}};
  MysqlConfig config;
  config.host = "127.0.0.1";
  config.port = server.port();
  config.user = "app";
  config.password = "pw-123456";
  config.tls = TlsMode::disabled;
  const ConnectionCheck check = hub.mysql(config, "hostile")->test_connection();
  EXPECT_FALSE(check.valid);
  EXPECT_EQ(check.error_kind, ErrorKind::permission) << check.error;
  EXPECT_TRUE(core::is_valid_utf8(check.error)) << check.error;
  EXPECT_NE(check.error.find("is not allowed"), std::string::npos) << check.error;
  // The answer's JSON reads back.
  const std::string json = boost::json::serialize(boost::json::value_from(check));
  boost::system::error_code ec;
  boost::json::parse(json, ec);
  EXPECT_FALSE(ec) << json;
}

}  // namespace
}  // namespace varnel::providers
