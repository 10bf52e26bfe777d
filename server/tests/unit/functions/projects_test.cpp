// Project creation and the wizard's connection checks, through the function route. The checks
// run against the real test servers of scripts/services (skipped when their addresses are not
// in the environment).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "functions/builtin.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/provider_hub.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/schema.hpp"
#include "vault/rotation.hpp"
#include "vault/vault.hpp"

namespace varnel::functions {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kUser = "00000000-0000-4000-8000-000000000001";
constexpr const char* kSecret = "Pa55-w0rd-never-in-clear";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

class ProjectsTest : public testing::Test {
 protected:
  ProjectsTest()
      : dir_(fs::temp_directory_path() /
             ("varnel-projects-" + std::to_string(std::random_device{}()))),
        store_(store::open_store("", dir_)),
        vault_(vault::Vault::generate_key()) {
    store::migrate(*store_, store::app_migrations());
    register_projects(registry_);
    register_connection_checks(registry_);
    register_neon_schema(registry_);
    register_mysql_proxy(registry_);
  }
  ~ProjectsTest() override { fs::remove_all(dir_); }

  http::Response call(const std::string& name, const json::value& body) {
    http::Request r;
    r.method = "POST";
    r.path = "/functions/v1/" + name;
    r.params["name"] = name;
    r.body = json::serialize(body);
    r.caller.user_id = kUser;
    r.caller.role = "authenticated";
    return invoke(registry_, services_, r);
  }

  json::object answer(const std::string& name, const json::value& body, int status = 200) {
    const auto r = call(name, body);
    EXPECT_EQ(r.status, status) << r.body;
    return json::parse(r.body).as_object();
  }

  static json::object create_body(std::string_view provider, json::object credentials) {
    return {{"action", "create-project"},
            {"payload",
             {{"name", "Shop"},
              {"db_provider", provider},
              {"theme_color", "teal"},
              {"user_id", "someone-else"},
              {"credentials", std::move(credentials)}}}};
  }

  std::int64_t count(const std::string& table) {
    return std::get<std::int64_t>(store_->execute("SELECT count(*) FROM " + table).rows[0][0]);
  }

  fs::path dir_;
  std::unique_ptr<store::Store> store_;
  core::Settings settings_;
  vault::Vault vault_;
  Registry registry_;
  Runtime runtime_{settings_};
  Services services_{*store_, settings_, runtime_, &vault_};
};

TEST_F(ProjectsTest, CreatesTheRowAndSealsTheCredentials) {
  const auto a = answer("project-secure", create_body("mysql", {{"mysql_host", "db.example"},
                                                                {"mysql_port", "3307"},
                                                                {"mysql_user", "app"},
                                                                {"mysql_password", kSecret},
                                                                {"mysql_database", "shop"}}));
  const auto& project = a.at("project").as_object();
  const std::string id(project.at("id").as_string());
  EXPECT_EQ(project.at("user_id"), kUser);  // from the token, not the body
  EXPECT_EQ(project.at("db_type"), "mysql");
  EXPECT_EQ(project.at("theme_color"), "teal");
  EXPECT_TRUE(project.at("workspace_id").is_null());
  EXPECT_THAT(json::serialize(a), Not(HasSubstr(kSecret)));

  const auto row = store_->execute(
      "SELECT mysql_host, mysql_port, mysql_password, has_mysql_password FROM projects");
  ASSERT_EQ(row.rows.size(), 1U);
  EXPECT_EQ(std::get<std::string>(row.rows[0][0]), "db.example");
  EXPECT_EQ(std::get<std::int64_t>(row.rows[0][1]), 3307);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(row.rows[0][2]));
  EXPECT_EQ(std::get<std::int64_t>(row.rows[0][3]), 1);

  // The sealed value opens only for this row and holds the credentials.
  const auto sealed = std::get<std::string>(
      store_->execute("SELECT ciphertext FROM project_credentials WHERE project_id = $1", {id})
          .rows[0][0]);
  EXPECT_THAT(sealed, Not(HasSubstr(kSecret)));
  const auto opened =
      json::parse(vault_.open(sealed, vault::context_for("project_credentials", id, "ciphertext")));
  EXPECT_EQ(opened.at("mysql_password"), kSecret);
  EXPECT_EQ(opened.at("mysql_port"), 3307);
  EXPECT_THROW(
      vault_.open(sealed, vault::context_for("project_credentials", "other", "ciphertext")),
      vault::VaultError);

  // Nothing in the store's files holds the password in the clear.
  store_.reset();
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kSecret), std::string::npos) << entry.path();
  }
}

TEST_F(ProjectsTest, DescriptorsPerKindKeepSecretsOut) {
  const std::string cs = std::string("postgresql://app:") + kSecret + "@db.example:6543/shop";
  const auto a =
      answer("project-secure",
             create_body("neon", {{"connection_string", cs}, {"neon_project_id", "ep-1"}}));
  const auto row = store_->execute(
      "SELECT connection_host, neon_project_id, has_connection_string, db_type FROM projects");
  EXPECT_EQ(std::get<std::string>(row.rows[0][0]), "postgres://db.example:6543/shop");
  EXPECT_EQ(std::get<std::string>(row.rows[0][1]), "ep-1");
  EXPECT_EQ(std::get<std::int64_t>(row.rows[0][2]), 1);
  EXPECT_EQ(std::get<std::string>(row.rows[0][3]), "postgres");
  EXPECT_THAT(json::serialize(a), Not(HasSubstr(kSecret)));
}

TEST_F(ProjectsTest, RefusedPayloadsStoreNothing) {
  struct Case {
    json::object body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{{"action", "drop-everything"}}, 400, "Unknown action"},
      {{{"action", "create-project"}}, 400, "Missing payload"},
      {{{"action", "create-project"},
        {"payload", {{"name", "  "}, {"db_provider", "neon"}, {"credentials", json::object{}}}}},
       422,
       "Project name is required"},
      {create_body("oracle", {}), 422, "Unknown database provider"},
      {{{"action", "create-project"},
        {"payload",
         {{"name", "x"},
          {"db_provider", "mysql"},
          {"db_type", "postgres"},
          {"credentials", json::object{}}}}},
       422,
       "Database type does not match the provider"},
      {create_body("neon", {}), 422, "Connection string is required for Neon / Custom Postgres"},
      {create_body("custom_postgres", {{"connection_string", "mysql://a:b@h/d"}}), 422,
       "Connection string must start with postgres:// or postgresql://"},
      {create_body("supabase", {{"supabase_url", "http://x.supabase.co"}, {"anon_key", "a"}}), 422,
       "Supabase project URL must start with https://"},
      {create_body("supabase", {{"supabase_url", "http://127.0.0.1@x.supabase.co"}}), 422,
       "Supabase project URL must start with https://"},
      {create_body("supabase", {{"supabase_url", "http://10.0.0.5:8000"}}), 422,
       "Supabase project URL must start with https://"},
      {create_body("supabase", {{"supabase_url", "https://x.supabase.co"}, {"anon_key", "a"}}), 422,
       "Service role key is required"},
      {create_body("mongodb", {{"mongodb_uri", "mongodb://h:27017/"}}), 422,
       "MongoDB database is required"},
      {create_body("mongodb", {{"mongodb_uri", "http://h"}, {"mongodb_database", "d"}}), 422,
       "MongoDB URI must start with mongodb:// or mongodb+srv://"},
      {create_body("mysql", {{"mysql_host", "h"}, {"mysql_user", "u"}}), 422,
       "Host, user, and database are required for MySQL"},
      {create_body("mysql", {{"mysql_host", "h"},
                             {"mysql_user", "u"},
                             {"mysql_database", "d"},
                             {"mysql_port", 70000}}),
       422, "MySQL port must be a number between 1 and 65535"},
      {create_body("firebase", {{"firebase_service_account", {{"project_id", "p"}}}}), 422, "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::serialize(c.body));
    const auto a = answer("project-secure", c.body, c.status);
    if (c.error != "?") {
      EXPECT_EQ(a.at("error"), c.error.c_str());
    }
  }
  EXPECT_EQ(count("projects"), 0);
  EXPECT_EQ(count("project_credentials"), 0);
}

TEST_F(ProjectsTest, ALocalSupabaseStackMayUsePlainHttp) {
  for (const char* url : {"http://localhost:54321", "http://127.0.0.1:54321", "http://[::1]:54321"}) {
    SCOPED_TRACE(url);
    const auto a = answer("project-secure", create_body("supabase", {{"supabase_url", url},
                                                                     {"anon_key", "a"},
                                                                     {"service_role_key", "s"}}));
    const std::string id(a.at("project").at("id").as_string());
    const auto row = store_->execute("SELECT supabase_url FROM projects WHERE id = $1", {id});
    ASSERT_EQ(row.rows.size(), 1U);
    EXPECT_EQ(std::get<std::string>(row.rows[0][0]), url);
  }
}

TEST_F(ProjectsTest, UnknownColourFallsBackAndDefaultsApply) {
  auto body =
      create_body("mysql", {{"mysql_host", "h"}, {"mysql_user", "u"}, {"mysql_database", "d"}});
  body["payload"].as_object()["theme_color"] = "chartreuse";
  const auto a = answer("project-secure", body);
  EXPECT_EQ(a.at("project").at("theme_color"), "blue");
  EXPECT_EQ(std::get<std::int64_t>(store_->execute("SELECT mysql_port FROM projects").rows[0][0]),
            3306);
}

// ---- connection checks against the real servers -----------------------------------------------

TEST_F(ProjectsTest, PostgresValidation) {
  const std::string base = env("VARNEL_TEST_PG_URL");
  if (base.empty()) GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set";
  const auto cfg = providers::parse_postgres_url(base);
  const std::string hostport = cfg.hosts.at(0).name + ":" + std::to_string(cfg.hosts.at(0).port);
  struct Case {
    std::string connection_string;
    bool valid;
  };
  const Case cases[] = {
      {"  " + base + "  ", true},
      {"postgresql://nobody_here:" + std::string(kSecret) + "@" + hostport + "/postgres", false},
      {"postgres://" + cfg.user + "@" + hostport + "/no_such_database_xyz", false},
      {"mysql://root@" + hostport + "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection_string);
    const auto a =
        answer("fetch-neon-schema", json::object{{"action", "validate-connection"},
                                                 {"connection_string", c.connection_string}});
    EXPECT_EQ(a.at("valid"), c.valid);
    if (!c.valid) {
      EXPECT_FALSE(a.at("error").as_string().empty());
    }
    EXPECT_THAT(json::serialize(a), Not(HasSubstr(kSecret)));
  }
}

TEST_F(ProjectsTest, MysqlValidationAndDatabaseListing) {
  const std::string base = env("VARNEL_TEST_MYSQL_URL");
  if (base.empty()) GTEST_SKIP() << "VARNEL_TEST_MYSQL_URL is not set";
  const auto cfg = providers::parse_mysql_url(base);
  {
    // A database of our own to find in the listing.
    providers::ProviderHub hub;
    auto p = hub.open(cfg, "fixture");
    p->run_sql("CREATE DATABASE IF NOT EXISTS varnel_projects_fixture");
  }
  json::object details{{"host", cfg.host},
                       {"port", cfg.port},
                       {"user", cfg.user},
                       {"password", cfg.password},
                       {"database", ""}};

  auto ok = details;
  ok["action"] = "test_connection";
  EXPECT_EQ(answer("mysql-proxy", ok).at("valid"), true);

  auto wrong = details;
  wrong["action"] = "test_connection";
  wrong["password"] = kSecret;
  const auto refused = answer("mysql-proxy", wrong);
  EXPECT_EQ(refused.at("valid"), false);
  EXPECT_FALSE(refused.at("error").as_string().empty());
  EXPECT_THAT(json::serialize(refused), Not(HasSubstr(kSecret)));

  auto list = details;
  list["action"] = "get_databases";
  const auto listed = answer("mysql-proxy", list);
  EXPECT_FALSE(listed.contains("error"));
  std::vector<std::string> names;
  for (const auto& n : listed.at("databases").as_array()) names.emplace_back(n.as_string());
  EXPECT_THAT(names, testing::Contains("varnel_projects_fixture"));
  EXPECT_THAT(names, Not(testing::Contains("mysql")));
  EXPECT_THAT(names, Not(testing::Contains("information_schema")));

  wrong["action"] = "get_databases";
  const auto not_listed = answer("mysql-proxy", wrong);
  EXPECT_TRUE(not_listed.at("databases").as_array().empty());
  EXPECT_FALSE(not_listed.at("error").as_string().empty());

  // Missing host or user is a readable answer, not a crash.
  const auto empty = answer("mysql-proxy", json::object{{"action", "test_connection"}});
  EXPECT_EQ(empty.at("valid"), false);
}

TEST_F(ProjectsTest, MongoAndFirebaseChecksAnswerReadableFailures) {
  // Nothing listens on this port; the answer is a failure text, not an error status.
  const auto mongo = answer(
      "mongodb-proxy", json::object{{"action", "test_connection"},
                                    {"uri", std::string("mongodb://u:") + kSecret +
                                                "@127.0.0.1:1/shop?serverSelectionTimeoutMS=500"},
                                    {"database", "shop"}});
  EXPECT_EQ(mongo.at("valid"), false);
  EXPECT_THAT(json::serialize(mongo), Not(HasSubstr(kSecret)));

  const auto blank = answer("mongodb-proxy", json::object{{"action", "get_databases"}});
  EXPECT_EQ(blank.at("error"), "MongoDB URI is required");

  const auto firebase = answer(
      "firebase-proxy",
      json::object{{"action", "validate-connection"}, {"service_account", {{"project_id", "p"}}}});
  EXPECT_EQ(firebase.at("valid"), false);
  EXPECT_FALSE(firebase.at("error").as_string().empty());

  EXPECT_EQ(call("mysql-proxy", json::object{{"action", "drop_database"}}).status, 400);
}

}  // namespace
}  // namespace varnel::functions
