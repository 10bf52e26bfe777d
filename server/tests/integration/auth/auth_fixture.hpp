#pragma once
// Handler-level harness for the accounts module: a real store of either dialect (a SQLite file in
// a temporary folder, or a fresh database on the test PostgreSQL server), migrated like the
// server does, an AuthService with a clock the test can move, and helpers to build requests and
// read what the service wrote.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "auth/auth_service.hpp"
#include "auth/schema.hpp"
#include "http/message.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/schema.hpp"
#include "store/store.hpp"

namespace varnel::auth::testing {

enum class Dialect { sqlite, postgres };

inline std::string dialect_name(const ::testing::TestParamInfo<Dialect>& info) {
  return info.param == Dialect::sqlite ? "SQLite" : "PostgreSQL";
}

inline std::string cell(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return {};
}

inline boost::json::object body_of(const http::Response& response) {
  boost::system::error_code ec;
  auto value = boost::json::parse(response.body, ec);
  if (ec || !value.is_object()) return {};
  return value.as_object();
}

inline std::string str(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

inline std::string header_of(const http::Response& response, std::string_view name) {
  for (const auto& [n, v] : response.headers) {
    if (n == name) return v;
  }
  return {};
}

class AuthFixture : public ::testing::TestWithParam<Dialect> {
 protected:
  static constexpr const char* kPublishableKey = "test-publishable-key";

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("varnel-auth-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir_);
    if (GetParam() == Dialect::postgres) {
      const char* url = std::getenv("VARNEL_TEST_PG_URL");
      if (!url || !*url) {
        GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set (scripts/services start; eval \"$("
                        "scripts/services env)\")";
      }
      admin_url_ = url;
      database_ = "varnel_auth_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++);
      auto admin = store::open_store(admin_url_, dir_);
      admin->execute("CREATE DATABASE " + database_);
      store_ = store::open_store(admin_url_.substr(0, admin_url_.rfind('/') + 1) + database_, dir_);
    } else {
      store_ = store::open_store("", dir_);
    }
    store::migrate(*store_, auth::migrations());
    store::migrate(*store_, store::app_migrations());

    log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    spdlog::default_logger()->sinks().push_back(log_);
  }

  void TearDown() override {
    if (log_) {
      auto& sinks = spdlog::default_logger()->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), log_), sinks.end());
    }
    service_.reset();
    store_.reset();
    if (!database_.empty()) {
      auto admin = store::open_store(admin_url_, dir_);
      admin->execute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Builds (or rebuilds) the service; tests adjust the config first.
  AuthService& service() {
    if (!service_) {
      config.jwt_secret = "integration-test-secret-0123456789abcdef";
      config.publishable_key = kPublishableKey;
      config.public_url = "http://127.0.0.1:54321";
      config.clock = [this] { return std::chrono::system_clock::now() + offset(); };
      config.mail.observer = [this](const Mail& m) {
        std::lock_guard lock(mail_mutex_);
        mailbox_.push_back(m);
      };
      service_ = std::make_unique<AuthService>(*store_, config);
    }
    return *service_;
  }

  // Moves the service's clock forward.
  void advance(std::chrono::seconds by) { offset_ms_ += by.count() * 1000; }
  std::chrono::milliseconds offset() const { return std::chrono::milliseconds(offset_ms_.load()); }

  static http::Request request(std::string method, std::string path, std::string query = "",
                               std::string body = "", std::string bearer = "") {
    http::Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.query = std::move(query);
    r.body = std::move(body);
    r.remote_address = "127.0.0.1";
    r.client_address = "127.0.0.1";
    r.headers.emplace_back("apikey", kPublishableKey);
    r.headers.emplace_back("user-agent", "auth-tests");
    if (!bearer.empty()) r.headers.emplace_back("authorization", "Bearer " + bearer);
    return r;
  }

  http::Response signup(const std::string& email, const std::string& password,
                        const std::string& data = "{}", const std::string& query = "") {
    auto r = request(
        "POST", "/auth/v1/signup", query,
        R"({"email":")" + email + R"(","password":")" + password + R"(","data":)" + data + "}");
    return service().signup(r);
  }

  // `from`: the client address the attempt comes from (the fixture's default when empty).
  http::Response sign_in(const std::string& email, const std::string& password,
                         const std::string& from = {}) {
    auto r = request("POST", "/auth/v1/token", "grant_type=password",
                     R"({"email":")" + email + R"(","password":")" + password + R"("})");
    if (!from.empty()) r.remote_address = r.client_address = from;
    return service().token(r);
  }

  http::Response refresh(const std::string& refresh_token) {
    auto r = request("POST", "/auth/v1/token", "grant_type=refresh_token",
                     R"({"refresh_token":")" + refresh_token + R"("})");
    return service().token(r);
  }

  // A confirmed account with a session (through an e-mail proof, as the sign-up flow does).
  boost::json::object signed_up(const std::string& email,
                                const std::string& password = "secret-pw") {
    service().record_email_proof(email);
    const auto response = signup(email, password);
    EXPECT_EQ(response.status, 200) << response.body;
    return body_of(response);
  }

  AuthService::Authn authenticate(const std::string& access_token) {
    return service().authenticate(request("GET", "/rest/v1/projects", "", "", access_token));
  }

  store::Result sql(const std::string& text, const std::vector<store::Value>& params = {}) {
    return store_->execute(text, params);
  }

  // The newest message to this address: body text, as the recipient reads it (the outbox keeps
  // no body once a message is out).
  std::string last_mail_to(const std::string& email) {
    std::lock_guard lock(mail_mutex_);
    for (auto it = mailbox_.rbegin(); it != mailbox_.rend(); ++it) {
      if (it->to == email) return it->text;
    }
    return {};
  }

  static std::string match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
  }

  std::vector<std::string> log_lines() { return log_->last_formatted(); }

  // Where the SQLite store keeps its files.
  const std::filesystem::path& data_dir() const { return dir_; }

  AuthConfig config;
  std::unique_ptr<store::Store> store_;

 private:
  static std::atomic<int>& counter() {
    static std::atomic<int> n{0};
    return n;
  }
  std::filesystem::path dir_;
  std::string admin_url_;
  std::string database_;
  std::mutex mail_mutex_;
  std::vector<Mail> mailbox_;
  std::unique_ptr<AuthService> service_;
  std::atomic<std::int64_t> offset_ms_{0};
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_;
};

}  // namespace varnel::auth::testing
