#pragma once
// In-process harness for the account functions: a real store of either dialect (a SQLite file in
// a temporary folder, or a fresh database on the test PostgreSQL server) migrated like the
// server does, settings with a real token secret, a vault with a fresh key, the log-only mailer,
// the functions' own pools and limits, and a clock the test can move.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ai/engine.hpp"
#include "auth/accounts.hpp"
#include "auth/crypto.hpp"
#include "auth/mailer.hpp"
#include "auth/schema.hpp"
#include "core/api_error.hpp"
#include "core/ids.hpp"
#include "core/settings.hpp"
#include "functions/registry.hpp"
#include "functions/runtime.hpp"
#include "store/migrations.hpp"
#include "store/open.hpp"
#include "store/schema.hpp"
#include "support/server_process.hpp"
#include "vault/vault.hpp"

namespace varnel::functions::testing {

using test_support::Dialect;

inline std::string dialect_label(const ::testing::TestParamInfo<Dialect>& info) {
  return info.param == Dialect::sqlite ? "SQLite" : "PostgreSQL";
}

inline std::string cell(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return {};
}

inline bool flag(const store::Value& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  return false;
}

inline std::string str(const boost::json::value& v, std::string_view key) {
  if (!v.is_object()) return {};
  const auto* m = v.as_object().if_contains(key);
  return m && m->is_string() ? std::string(m->as_string()) : std::string();
}

class AccountsFixture : public ::testing::TestWithParam<Dialect> {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("varnel-accounts-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir_);
    if (GetParam() == Dialect::postgres) {
      if (!test_support::TestDatabase::admin_url()) {
        GTEST_SKIP() << "VARNEL_TEST_PG_URL is not set (scripts/services start; eval \"$("
                        "scripts/services env)\")";
      }
      database_.emplace();
      store_ = store::open_store(database_->url(), dir_);
    } else {
      store_ = store::open_store("", dir_);
    }
    store::migrate(*store_, auth::migrations());
    store::migrate(*store_, store::app_migrations());

    settings.listen = "127.0.0.1:54321";
    settings.public_url = "http://127.0.0.1:54321";
    settings.data_dir = dir_;
    settings.jwt_secret = "accounts-test-secret-0123456789abcdefghij";
    settings.allowed_origins = {"varnel://localhost"};
    vault_ = std::make_unique<vault::Vault>(vault::Vault::generate_key());
    auth::MailerConfig mail;
    mail.observer = [this](const auth::Mail& m) {
      std::lock_guard lock(mail_mutex_);
      mailbox_.push_back(m);
    };
    mailer_ = std::make_unique<auth::Mailer>(mail);
    request_.remote_address = "127.0.0.1";
    request_.client_address = "127.0.0.1";
  }

  void TearDown() override {
    runtime_.reset();
    if (mailer_) mailer_->flush();
    mailer_.reset();
    store_.reset();
    database_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs a handler as the server would, for `caller` (empty: anonymous).
  template <typename Fn>
  boost::json::value call(Fn&& fn, const boost::json::object& body,
                          const http::Caller& caller = {}) {
    Context context{*store_, settings, runtime(), caller, vault_.get(), mailer_.get(), &request_};
    context.ai = ai_;
    return fn(context, body);
  }

  // The status of the ApiError a call ends with (0 when it answers).
  template <typename Fn>
  int status_of(Fn&& fn, const boost::json::object& body, const http::Caller& caller = {},
                std::string* message = nullptr) {
    try {
      call(std::forward<Fn>(fn), body, caller);
      return 0;
    } catch (const core::ApiError& e) {
      if (message) *message = e.what();
      return e.status;
    }
  }

  // A confirmed account with its profile row.
  http::Caller make_user(const std::string& email, const std::string& display_name = "") {
    auth::accounts::User u;
    u.id = core::new_uuid();
    u.email = email;
    u.password_hash = "$argon2id$placeholder";
    u.email_confirmed_at = now_ms();
    u.app_metadata = {{"provider", "email"}, {"providers", boost::json::array{"email"}}};
    u.created_at = u.updated_at = now_ms();
    auto db = store_->session();
    auth::accounts::insert_user(*db, u);
    auth::accounts::insert_profile(
        *db, u.id, display_name.empty() ? std::nullopt : std::optional<std::string>(display_name),
        now_ms());
    http::Caller c;
    c.user_id = u.id;
    c.email = email;
    c.role = "authenticated";
    return c;
  }

  store::Result sql(const std::string& text, const std::vector<store::Value>& params = {}) {
    return store_->execute(text, params);
  }

  // The newest message to this address (as the recipient reads it; the outbox keeps no body).
  std::string last_mail_to(const std::string& email) {
    std::lock_guard lock(mail_mutex_);
    for (auto it = mailbox_.rbegin(); it != mailbox_.rend(); ++it) {
      if (it->to == email) return it->text;
    }
    return {};
  }
  int mails_to(const std::string& email) {
    return static_cast<int>(std::get<std::int64_t>(
        sql("SELECT count(*) FROM mail_outbox WHERE recipient = $1", {email}).rows[0][0]));
  }

  static std::string match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
  }

  // The test clock: real time plus what the test advanced.
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(offset_ms_.load());
  }
  std::int64_t now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  }
  std::function<std::chrono::system_clock::time_point()> clock() {
    return [this] { return now(); };
  }
  void advance(std::chrono::seconds by) { offset_ms_ += by.count() * 1000; }

  // Built at the first call, so a test may change the settings before (e.g. the time limit);
  // calls from several threads share the one built first.
  Runtime& runtime() {
    std::lock_guard lock(runtime_mutex_);
    if (!runtime_) runtime_ = std::make_unique<Runtime>(settings);
    return *runtime_;
  }

  core::Settings settings;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<vault::Vault> vault_;
  std::filesystem::path dir_;
  ai::Engine* ai_ = nullptr;  // the engine handlers see; none unless a test sets one

 private:
  static std::atomic<int>& counter() {
    static std::atomic<int> n{0};
    return n;
  }
  std::optional<test_support::TestDatabase> database_;
  std::mutex mail_mutex_;
  std::vector<auth::Mail> mailbox_;
  std::unique_ptr<auth::Mailer> mailer_;
  std::mutex runtime_mutex_;
  std::unique_ptr<Runtime> runtime_;
  http::Request request_;
  std::atomic<std::int64_t> offset_ms_{0};
};

}  // namespace varnel::functions::testing
