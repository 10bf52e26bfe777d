/*
 * A process-wide Stores singleton holds both stores. The SQLite store is created and migrated on
 * its first request. PostgreSQL is tried only once and stays null when no server is configured, so
 * PostgreSQL instances skip instead of failing. Each RestTest picks its store in SetUp from the
 * Dialect parameter and wraps it in a fresh RestService. After that, call turns its arguments into
 * an http::Request and the http::Response into a Reply with parsed JSON. seed writes straight to
 * the store with bound parameters, bypassing the service, so a test can create rows that the API
 * itself would refuse.
 */
#pragma once
// Handler-level harness for the table API: one migrated store per dialect for the whole run (a
// SQLite file in a temporary folder, and a fresh database `varnel_test_<pid>` on the test
// PostgreSQL server, dropped at the end), a RestService over it, and helpers to seed rows and
// to send requests as a given caller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "http/message.hpp"
#include "rest/service.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/postgres_store.hpp"
#include "store/schema.hpp"
#include "store/sqlite_store.hpp"
#include "store/values.hpp"

namespace varnel::rest_it {

// An empty value counts the same as an unset one, so PostgreSQL is treated as not configured in
// both cases.
inline std::optional<std::string> pg_admin_url() {
  const char* url = std::getenv("VARNEL_TEST_PG_URL");
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

// postgres://u@h:p/postgres?x → postgres://u@h:p/<name>?x
inline std::string with_database(const std::string& url, const std::string& name) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const auto query = url.find('?');
  std::string out = url.substr(0, slash == std::string::npos ? url.size() : slash) + "/" + name;
  if (query != std::string::npos) out += url.substr(query);
  return out;
}

// A PostgreSQL database of its own, dropped when this goes away.
class ScratchDatabase {
 public:
  // The pid and suffix keep parallel runs on one server apart. The name goes into the SQL
  // unquoted, so the suffix must stay a plain identifier. Dropping first clears a leftover from an
  // earlier run that had the same pid.
  explicit ScratchDatabase(const std::string& admin_url, const std::string& suffix)
      : admin_url_(admin_url), name_("varnel_test_" + std::to_string(::getpid()) + suffix) {
    store::PostgresStore admin(admin_url_);
    admin.execute("DROP DATABASE IF EXISTS " + name_);
    admin.execute("CREATE DATABASE " + name_);
    url_ = with_database(admin_url_, name_);
  }
  // Exceptions are swallowed because a throw from a destructor during teardown would terminate the
  // process. WITH (FORCE) ends any sessions still connected to the database.
  ~ScratchDatabase() {
    try {
      store::PostgresStore admin(admin_url_);
      admin.execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
    }
  }
  // A copy would drop the same database a second time.
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  const std::string& url() const { return url_; }

 private:
  std::string admin_url_;
  std::string name_;
  std::string url_;
};

// The two migrated stores, made on first use and kept for the run.
class Stores {
 public:
  // This is a function-local static, built on first use and destroyed at program exit, so every
  // test in the process shares the same stores.
  static Stores& instance() {
    static Stores stores;
    return stores;
  }

  // A uuid folder keeps concurrent runs from sharing a file. Migrations run once, before any test
  // sees the store.
  store::Store& sqlite() {
    if (!sqlite_) {
      dir_ = std::filesystem::temp_directory_path() / ("varnel-rest-" + core::new_uuid());
      std::filesystem::create_directories(dir_);
      sqlite_ = store::open_store("", dir_);
      store::migrate(*sqlite_, store::app_migrations());
    }
    return *sqlite_;
  }

  // nullptr when the test PostgreSQL server is not configured.
  store::Store* postgres() {
    // tried_postgres_ is set before the attempt, so a setup that throws is not retried and later
    // calls return nullptr.
    if (!postgres_ && !tried_postgres_) {
      tried_postgres_ = true;
      if (const auto admin = pg_admin_url()) {
        database_ = std::make_unique<ScratchDatabase>(*admin, "_rest");
        postgres_ = store::open_store(database_->url(), {});
        store::migrate(*postgres_, store::app_migrations());
      }
    }
    return postgres_.get();
  }

  // Connections are closed before the database is dropped and before the folder holding the SQLite
  // file is removed. The error_code overload keeps a failed removal from throwing.
  ~Stores() {
    sqlite_.reset();
    postgres_.reset();
    database_.reset();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<store::Store> sqlite_;
  std::unique_ptr<ScratchDatabase> database_;
  std::unique_ptr<store::Store> postgres_;
  bool tried_postgres_ = false;
};

enum class Dialect { sqlite, postgres };

// This names the instances, giving for example RowAccess.X/SQLite.
inline std::string dialect_name(const ::testing::TestParamInfo<Dialect>& info) {
  return info.param == Dialect::sqlite ? "SQLite" : "PostgreSQL";
}

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  boost::json::value json;

  // Returns a shared empty array when the body is an error object or is empty, so size() works on
  // any reply.
  const boost::json::array& rows() const {
    static const boost::json::array empty;
    return json.is_array() ? json.as_array() : empty;
  }
  // Reads the "code" field of an error object. It answers empty when the body is not an object or
  // the field is missing or not a string.
  std::string code() const {
    if (!json.is_object()) return {};
    const auto* c = json.as_object().if_contains("code");
    return c && c->is_string() ? std::string(c->as_string()) : std::string();
  }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Variants other than these four give an empty string, so a null cell and an empty text cell look
// the same in a snapshot.
inline std::string cell(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

// A test against one store: sends requests through the table service as a chosen caller.
class RestTest : public ::testing::TestWithParam<Dialect> {
 protected:
  store::Store* db = nullptr;
  std::unique_ptr<rest::RestService> service;

  // GTEST_SKIP inside SetUp skips the test body as well.
  void SetUp() override {
    if (GetParam() == Dialect::sqlite) {
      db = &Stores::instance().sqlite();
    } else {
      db = Stores::instance().postgres();
      if (!db) {
        GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set (scripts/services start; eval \"$("
                        "scripts/services env)\")";
      }
    }
    service = std::make_unique<rest::RestService>(*db);
  }

  // A fresh user id; every test works with its own users, so tests never see each other's rows.
  static std::string user() { return core::new_uuid(); }

  // An empty caller sends the request with no user id and no role, which makes it anonymous.
  // params["table"] is filled in here because no router runs.
  Reply call(const std::string& method, const std::string& table, const std::string& query,
             const std::string& caller, const std::string& body = "",
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request request;
    request.method = method;
    request.path = "/rest/v1/" + table;
    request.query = query;
    request.body = body;
    request.params["table"] = table;
    request.headers = std::move(headers);
    if (!caller.empty()) {
      request.caller.user_id = caller;
      request.caller.role = "authenticated";
    }
    const http::Response response = service->handle(request);
    Reply reply;
    reply.status = response.status;
    reply.body = response.body;
    for (const auto& [n, v] : response.headers) reply.headers[n] = v;
    boost::system::error_code ec;
    // A parse error is ignored through ec and leaves json null, so rows() is empty and code() is
    // blank, the same as for a 204.
    if (!response.body.empty()) reply.json = boost::json::parse(response.body, ec);
    return reply;
  }

  Reply get(const std::string& table, const std::string& query, const std::string& caller,
            std::vector<std::pair<std::string, std::string>> headers = {}) {
    return call("GET", table, query, caller, "", std::move(headers));
  }

  // Inserts a row straight into the store (as the backend would) and answers its id.
  std::string seed(const std::string& table, const std::map<std::string, store::Value>& values) {
    // Columns and placeholders follow the map's key order. For example, {name:"P", user_id:U}
    // gives ("name", "user_id") VALUES ($1, $2).
    std::string names, params;
    std::vector<store::Value> bound;
    for (const auto& [name, value] : values) {
      names += (names.empty() ? "\"" : ", \"") + name + "\"";
      bound.push_back(value);
      params += (params.empty() ? "$" : ", $") + std::to_string(bound.size());
    }
    // notification_watermarks is keyed by project_id rather than id. The .at() calls throw if
    // nothing comes back.
    const std::string key = table == "notification_watermarks" ? "project_id" : "id";
    const auto r = db->execute("INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + params +
                                   ") RETURNING \"" + key + "\"",
                               bound);
    return cell(r.rows.at(0).at(0));
  }

  std::string project_of(const std::string& owner, const std::string& name = "P") {
    return seed("projects", {{"user_id", owner},
                             {"name", name},
                             {"db_provider", std::string("neon")},
                             {"db_type", std::string("postgres")}});
  }

  std::int64_t count(const std::string& sql, const std::vector<store::Value>& params = {}) {
    // std::get throws if the first cell is not an int64, so the SQL must yield an integer count.
    return std::get<std::int64_t>(db->execute(sql, params).rows.at(0).at(0));
  }
};

inline const auto kBothDialects = ::testing::Values(Dialect::sqlite, Dialect::postgres);

}  // namespace varnel::rest_it
