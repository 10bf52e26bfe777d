/*
 * Builds on the accounts harness: SetUp registers the data-plane functions and creates two users,
 * an owner and a stranger, and every helper depends on that having run. Projects are written
 * straight into the store with add_project, with their credentials sealed by the vault. Registered
 * handlers are then called by name as a chosen caller. fn and proxy return the answer and throw on
 * refusal; failure returns the status and message instead. MysqlScratch picks a database name on a
 * MariaDB server, and its destructor drops that database.
 */
#pragma once
// In-process harness for the data-plane functions: the account harness (a real store of either
// dialect, vault, settings) plus projects that point at real PostgreSQL and MariaDB databases
// holding the demo fixture (support/fixture_db.hpp).
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "functions/accounts_fixture.hpp"
#include "functions/builtin.hpp"
#include "providers/config.hpp"
#include "providers/test_support.hpp"
#include "support/fixture_db.hpp"
#include "vault/rotation.hpp"

namespace varnel::functions::testing {

namespace json = boost::json;

// A MariaDB database of its own, dropped at the end.
class MysqlScratch {
 public:
  // The name joins the process id and a static counter, so parallel test processes and several
  // scratches in one process never share a name; for example, the second scratch in process 4242
  // is varnel_dp_4242_1. The URL includes ":password" only when the password is non-empty, and the
  // database itself is not created here.
  explicit MysqlScratch(const std::string& server_url) {
    static std::atomic<int> n{0};
    config_ = providers::parse_mysql_url(server_url);
    config_.database = "varnel_dp_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
    url_ = "mysql://" + config_.user + (config_.password.empty() ? "" : ":" + config_.password) +
           "@" + config_.host + ":" + std::to_string(config_.port) + "/" + config_.database;
  }
  // IF EXISTS keeps the drop harmless when the test never created the database, and every
  // exception is swallowed because a destructor must not throw.
  ~MysqlScratch() {
    try {
      providers::testing::MyAdmin(config_.host, config_.port, config_.user)
          .exec("DROP DATABASE IF EXISTS `" + config_.database + "`");
    } catch (...) {
    }
  }
  const std::string& url() const { return url_; }
  const providers::MysqlConfig& config() const { return config_; }

 private:
  providers::MysqlConfig config_;
  std::string url_;
};

class DataPlaneTest : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    // When the base fixture skipped the test, nothing is registered and no users are made.
    if (IsSkipped()) return;
    register_schema_sync(registry_);
    register_project_proxy(registry_);
    register_neon_schema(registry_);
    register_mysql_proxy(registry_);
    register_safe_delete(registry_);
    register_deleted_records(registry_);
    owner_ = make_user("owner@example.com");
    stranger_ = make_user("stranger@example.com");
  }

  static std::string mysql_server() {
    const char* v = std::getenv("VARNEL_TEST_MYSQL_URL");
    // An empty string means no MariaDB server is configured; tests check for this and skip.
    return v ? v : "";
  }

  // A project of `owner` on the PostgreSQL database at `url`.
  std::string pg_project(const std::string& url, const http::Caller& owner,
                         const std::string& provider = "neon") {
    return add_project(owner, provider, "postgres", {{"connection_string", url}});
  }

  std::string mysql_project(const std::string& url, const http::Caller& owner) {
    const auto c = providers::parse_mysql_url(url);
    // The sealed credentials hold all five connection fields, including the password.
    const std::string id = add_project(owner, "mysql", "mysql",
                                       {{"mysql_host", c.host},
                                        {"mysql_port", c.port},
                                        {"mysql_user", c.user},
                                        {"mysql_password", c.password},
                                        {"mysql_database", c.database}});
    // Host, port, user and database are also copied into plain columns of the project row, but the
    // password is not.
    sql("UPDATE projects SET mysql_host = $2, mysql_port = $3, mysql_user = $4, "
        "mysql_database = $5 WHERE id = $1",
        {id, c.host, std::int64_t{c.port}, c.user, c.database});
    return id;
  }

  std::string add_project(const http::Caller& owner, const std::string& provider,
                          const std::string& db_type, const json::object& credentials) {
    // Every project is named "Shop"; its id comes from RETURNING and is read as text through cell.
    const auto r =
        sql("INSERT INTO projects (user_id, name, db_provider, db_type) VALUES ($1, $2, $3, $4) "
            "RETURNING id",
            {owner.user_id, std::string("Shop"), provider, db_type});
    const std::string id = cell(r.rows.at(0).at(0));
    set_credentials(id, credentials);
    return id;
  }

  void set_credentials(const std::string& project, const json::object& credentials) {
    // The delete-then-insert keeps one credentials row per project, so calling this again replaces
    // the credentials.
    sql("DELETE FROM project_credentials WHERE project_id = $1", {project});
    // The ciphertext is sealed under a context built from the table, the project id and the
    // column.
    sql("INSERT INTO project_credentials (project_id, ciphertext) VALUES ($1, $2)",
        {project, vault_->seal(json::serialize(credentials),
                               vault::context_for("project_credentials", project, "ciphertext"))});
  }

  // Calls a function by name; the answer, or throws core::ApiError.
  json::value fn(const std::string& name, json::object body, const http::Caller& caller) {
    return call(registry_.find(name)->handler, body, caller);
  }
  json::value fn(const std::string& name, json::object body) { return fn(name, body, owner_); }

  // project-proxy `action` on `project` with the other fields.
  json::value proxy(const std::string& project, const std::string& action, json::object fields = {},
                    const http::Caller* caller = nullptr) {
    // project_id and action are assigned last, so values with those keys already in fields are
    // overwritten. A null caller means the owner.
    fields["project_id"] = project;
    fields["action"] = action;
    return fn("project-proxy", fields, caller ? *caller : owner_);
  }

  // The status and message a call ends with (0 and "" when it answers).
  std::pair<int, std::string> failure(const std::string& name, json::object body,
                                      const http::Caller& caller) {
    std::string message;
    // status_of fills message; as the comment above says, status is 0 and message empty when the
    // call answers.
    const int status = status_of(registry_.find(name)->handler, body, caller, &message);
    return {status, message};
  }
  std::pair<int, std::string> failure(const std::string& name, json::object body) {
    return failure(name, std::move(body), owner_);
  }

  std::int64_t count_of(const std::string& query, const std::vector<store::Value>& params = {}) {
    // Parses the first cell of the first row as an integer; at() throws if the query returns no
    // rows.
    return std::stoll(cell(sql(query, params).rows.at(0).at(0)));
  }

  static std::vector<std::string> column(const json::value& rows, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : rows.as_array()) {
      const auto& v = r.as_object().at(name);
      // Values that are not strings are serialized, so the number 12 becomes "12" and null becomes
      // "null".
      out.push_back(v.is_string() ? std::string(v.as_string()) : json::serialize(v));
    }
    return out;
  }

  Registry registry_;
  http::Caller owner_;
  http::Caller stranger_;
};

}  // namespace varnel::functions::testing
