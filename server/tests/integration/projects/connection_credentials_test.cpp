// A project's connection status and its credentials update, through the real server over HTTP
// against the real PostgreSQL and MariaDB test servers: a project saved with details the
// database refuses shows as unreachable with the reason; new details that fail their test are
// refused and change nothing; working ones bring the project online.
//
// The PostgreSQL test server trusts every password, so there the refused login is a user the
// server does not know; MariaDB checks the password itself.
#include <gtest/gtest.h>

#include <unistd.h>
#include <boost/json.hpp>
#include <cstdlib>
#include <functional>

#include "providers/config.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace varnel::test_support {
namespace {

namespace json = boost::json;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One kind of project: what create-project and update-credentials send for it.
struct Engine {
  const char* name;
  const char* provider;
  const char* db_type;
  std::function<json::object(bool working, const std::string& tag)> credentials;
  const char* secret_shown_nowhere;
  const char* unchanged_column;  // a descriptor the refused update would have changed
};

class ConnectionCredentialsTest : public ::testing::TestWithParam<Dialect> {
 protected:
  void SetUp() override {
    if (!TestDatabase::admin_url()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
    server_ = std::make_unique<ServerProcess>(GetParam());
    session_ = server_->sign_up("ops@example.com");
  }

  static Headers with_json(Headers h) {
    h.emplace_back("Content-Type", "application/json");
    return h;
  }

  HttpResponse call(const std::string& name, const json::object& body) {
    return client_.request("POST", server_->base_url() + "/functions/v1/" + name,
                           with_json(server_->headers(session_.access_token)),
                           json::serialize(body));
  }

  json::value rest(const std::string& path) {
    const auto r = client_.request("GET", server_->base_url() + "/rest/v1/" + path,
                                   server_->headers(session_.access_token));
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }

  // The project's last connection attempt as the interface reads it; null before any.
  json::value status_of(const std::string& id) {
    const json::value rows = rest(
        "project_connection_status?select=ok,reason,checked_at,last_ok_at&project_id=eq." + id);
    return rows.as_array().empty() ? json::value(nullptr) : rows.as_array()[0];
  }

  std::string create(const Engine& e, const json::object& credentials) {
    const auto r = call("project-secure", {{"action", "create-project"},
                                           {"payload",
                                            {{"name", std::string(e.name) + " shop"},
                                             {"db_provider", e.provider},
                                             {"db_type", e.db_type},
                                             {"credentials", credentials}}}});
    EXPECT_EQ(r.status, 200) << r.body;
    return std::string(json::parse(r.body).at("project").at("id").as_string());
  }

  HttpResponse update(const std::string& id, const json::object& credentials) {
    return call("project-secure",
                {{"action", "update-credentials"},
                 {"payload", {{"project_id", id}, {"credentials", credentials}}}});
  }

  json::object info(const std::string& id) {
    const auto r = call("project-proxy", {{"project_id", id}, {"action", "project-info"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body).as_object();
  }

  std::unique_ptr<ServerProcess> server_;
  Session session_;
  HttpClient client_;
};

TEST_P(ConnectionCredentialsTest, StatusAfterAWrongPasswordAndTheCredentialsUpdateRoundTrip) {
  const auto pg = providers::parse_postgres_url(*TestDatabase::admin_url());
  const std::string pg_host = pg.hosts.front().name + ":" + std::to_string(pg.hosts.front().port);
  std::vector<Engine> engines{
      {"postgres", "custom_postgres", "postgres",
       [&](bool working, const std::string& tag) {
         const std::string user = working ? pg.user : "varnel_nobody_" + tag;
         return json::object{{"connection_string", "postgresql://" + user + ":Wr0ng-" + tag + "@" +
                                                       pg_host + "/" +
                                                       (working ? "postgres" : "db_" + tag)}};
       },
       "Wr0ng-", "connection_host"},
  };
  if (const std::string my_url = env("VARNEL_TEST_MYSQL_URL"); !my_url.empty()) {
    const auto my = providers::parse_mysql_url(my_url);
    engines.push_back({"mysql", "mysql", "mysql",
                       [my](bool working, const std::string& tag) {
                         return json::object{
                             {"mysql_host", my.host},
                             {"mysql_port", my.port},
                             {"mysql_user", working ? my.user : "varnel_" + tag},
                             {"mysql_password", working ? my.password : "Wr0ng-" + tag},
                             {"mysql_database", "mysql"}};
                       },
                       "Wr0ng-", "mysql_user"});
  }

  for (const Engine& e : engines) {
    SCOPED_TRACE(e.name);
    // Saved although the database refuses the login: it may only be down for a while.
    const std::string id = create(e, e.credentials(false, "first"));
    EXPECT_TRUE(status_of(id).is_null());  // nothing tried yet: no status to show

    const json::object probe = info(id);
    EXPECT_EQ(probe.at("status"), "unreachable");
    json::value status = status_of(id);
    ASSERT_TRUE(status.is_object());
    EXPECT_EQ(status.at("ok"), false);
    const std::string reason(status.at("reason").as_string());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find(e.secret_shown_nowhere), std::string::npos) << reason;
    EXPECT_TRUE(status.at("last_ok_at").is_null());

    // New details the database refuses: 422 with the reason, and nothing stored.
    const json::value row_before = rest("projects?select=*&id=eq." + id).as_array().at(0);
    const auto refused = update(id, e.credentials(false, "second"));
    EXPECT_EQ(refused.status, 422) << refused.body;
    const json::object refusal = json::parse(refused.body).as_object();
    EXPECT_NE(std::string(refusal.at("error").as_string()).find("nothing was saved"),
              std::string::npos)
        << refused.body;
    EXPECT_TRUE(refusal.contains("error_ref"));
    EXPECT_EQ(refused.body.find(e.secret_shown_nowhere), std::string::npos) << refused.body;
    EXPECT_EQ(rest("projects?select=*&id=eq." + id).as_array().at(0), row_before);
    EXPECT_EQ(status_of(id).at("ok"), false);

    // Working details: stored, answered as presence flags only, and the project is online.
    const auto saved = update(id, e.credentials(true, "third"));
    ASSERT_EQ(saved.status, 200) << saved.body;
    const json::object answer = json::parse(saved.body).as_object();
    EXPECT_EQ(answer.at("tested"), true);
    EXPECT_EQ(answer.at("connection").at("has_connection_string"),
              std::string(e.provider) != "mysql");
    EXPECT_EQ(saved.body.find("password\":\""), std::string::npos) << saved.body;
    EXPECT_EQ(saved.body.find("postgresql://"), std::string::npos) << saved.body;
    status = status_of(id);
    EXPECT_EQ(status.at("ok"), true);
    EXPECT_TRUE(status.at("reason").is_null());
    EXPECT_TRUE(status.at("last_ok_at").is_string());
    EXPECT_EQ(info(id).at("status"), "active");

    // A later bad update leaves the working details in place.
    const json::value working_row = rest("projects?select=*&id=eq." + id).as_array().at(0);
    EXPECT_NE(working_row.at(e.unchanged_column), row_before.at(e.unchanged_column));
    EXPECT_EQ(update(id, e.credentials(false, "fourth")).status, 422);
    EXPECT_EQ(rest("projects?select=*&id=eq." + id).as_array().at(0), working_row);
    EXPECT_EQ(info(id).at("status"), "active");
    EXPECT_EQ(status_of(id).at("ok"), true);
  }
  // Every attempt above was recorded, none lost to a failing write.
  EXPECT_EQ(server_->log().find("could not record the connection status"), std::string::npos)
      << server_->log();
}

TEST_P(ConnectionCredentialsTest, OnlyTheOwnerUpdatesAndBadInputIsRefusedWithTheWizardsTexts) {
  const std::string url = *TestDatabase::admin_url();
  const auto r = call("project-secure", {{"action", "create-project"},
                                         {"payload",
                                          {{"name", "Ledger"},
                                           {"db_provider", "neon"},
                                           {"credentials", {{"connection_string", url}}}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string id(json::parse(r.body).at("project").at("id").as_string());

  const struct {
    const char* what;
    json::object credentials;
    int status;
    const char* error;
  } cases[] = {
      {"no fields", {}, 422, "Enter the connection details to update"},
      {"not a PostgreSQL string",
       {{"connection_string", "mysql://root@127.0.0.1/x"}},
       422,
       "Connection string must start with postgres:// or postgresql://"},
      {"a field of the wrong type", {{"neon_api_key", 42}}, 422, "Invalid value for neon_api_key"},
  };
  for (const auto& c : cases) {
    const auto answer = update(id, c.credentials);
    EXPECT_EQ(answer.status, c.status) << c.what << " " << answer.body;
    EXPECT_EQ(json::parse(answer.body).at("error"), c.error) << c.what;
  }

  // The Neon key alone: kept beside the stored string, shown as present only.
  const auto key = update(id, {{"neon_api_key", "napi_secret_value"}});
  ASSERT_EQ(key.status, 200) << key.body;
  EXPECT_EQ(key.body.find("napi_secret_value"), std::string::npos);
  const json::value row =
      rest("projects?select=has_neon_api_key,has_connection_string&id=eq." + id).as_array().at(0);
  EXPECT_EQ(row.at("has_neon_api_key"), true);
  EXPECT_EQ(row.at("has_connection_string"), true);

  // Someone else's project answers like an unknown one.
  const Session other = server_->sign_up("eve@example.com");
  const auto foreign = client_.request(
      "POST", server_->base_url() + "/functions/v1/project-secure",
      with_json(server_->headers(other.access_token)),
      json::serialize(json::object{
          {"action", "update-credentials"},
          {"payload", {{"project_id", id}, {"credentials", {{"connection_string", url}}}}}}));
  EXPECT_EQ(foreign.status, 404) << foreign.body;
  const auto theirs = client_.request(
      "GET",
      server_->base_url() + "/rest/v1/project_connection_status?select=ok&project_id=eq." + id,
      server_->headers(other.access_token));
  EXPECT_EQ(theirs.body, "[]");
}

INSTANTIATE_TEST_SUITE_P(Stores, ConnectionCredentialsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         [](const ::testing::TestParamInfo<Dialect>& param_info) {
                           return dialect_name(param_info.param);
                         });

}  // namespace
}  // namespace varnel::test_support
