#pragma once
// Test fixtures around the real `varnel-server` binary:
//   ServerProcess  starts it on a free loopback port with a temporary data folder and the given
//                  environment, waits for /health, and stops it (SIGTERM) at the end.
//   TestDatabase   a fresh PostgreSQL database on VARNEL_TEST_PG_URL, dropped at the end.
//   Dialect        the two stores, for suites that run against both.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/http_client.hpp"

namespace varnel::test_support {

enum class Dialect { sqlite, postgres };
std::string dialect_name(Dialect dialect);

// A database of its own on the test PostgreSQL server.
class TestDatabase {
 public:
  // VARNEL_TEST_PG_URL, or std::nullopt when the test servers are not running.
  static std::optional<std::string> admin_url();

  TestDatabase();  // throws when PostgreSQL is not reachable
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& url() const { return url_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string url_;
};

struct Session {
  std::string user_id;
  std::string email;
  std::string access_token;
  std::string refresh_token;
};

// A loopback port nobody listens on right now.
unsigned short free_port();

// A confirmed account with a session on the server at `base_url`: signs up, opens the address's
// confirmation link (`confirmation_link` answers "" until the mail is there) and signs in.
Session sign_up_at(const std::string& base_url, const Headers& headers, const std::string& email,
                   const std::string& password,
                   const std::function<std::string()>& confirmation_link);

class ServerProcess {
 public:
  // `env` adds to or overrides the defaults (VARNEL_LISTEN on a free port, VARNEL_DATA_DIR in a
  // temporary folder); other VARNEL_* variables of the test process are not passed on.
  explicit ServerProcess(std::map<std::string, std::string> env = {});
  // Starts against the given store (a fresh PostgreSQL database for Dialect::postgres).
  explicit ServerProcess(Dialect dialect, std::map<std::string, std::string> env = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // http://127.0.0.1:<port>, https:// when VARNEL_TLS_CERT was given.
  const std::string& base_url() const { return base_url_; }
  const std::string& publishable_key() const { return publishable_key_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  bool running() const;
  // The PostgreSQL database of a Dialect::postgres server, else "".
  std::string database_name() const { return database_ ? database_->name() : std::string(); }

  // Sends `signal` and waits (at most `wait_seconds`) for the exit; returns the exit code, or
  // -1 when it did not exit in time (it is then killed), 128+n when it died from signal n.
  int stop(int signal = SIGTERM, int wait_seconds = 30);

  // Everything the server wrote to stdout and stderr so far.
  std::string log() const;

  // The publishable key header, plus a bearer token when given.
  Headers headers(const std::string& access_token = {}) const;

  // A confirmed account with a session: signs up, opens the confirmation link from the "[mail]"
  // log line, and signs in with the password.
  Session sign_up(const std::string& email, const std::string& password = "correct-horse-9");

 private:
  void start(std::map<std::string, std::string> env);

  std::optional<TestDatabase> database_;
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::filesystem::path log_path_;
  std::string base_url_;
  std::string publishable_key_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
  mutable std::optional<int> exit_code_;
};

}  // namespace varnel::test_support
