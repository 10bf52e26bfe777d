/*
 * Starts the real server binary as a child process for integration tests, and gives each test a
 * PostgreSQL database of its own. ServerProcess::start picks a free loopback port and builds the
 * child's environment from the test process's variables, defaults and overrides. It forks and
 * execs the binary with stdout and stderr appended to a log in a temporary root, then polls
 * /health. running() reaps the child without blocking and caches its exit code; stop() and the
 * destructor rely on that cache. sign_up_at drives sign-up, confirmation and password sign-in over
 * HTTP, and sign_up finds the confirmation link by scanning the server log.
 */
#include "support/server_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef VARNEL_SERVER_BINARY
#error "VARNEL_SERVER_BINARY must name the varnel-server program"
#endif

extern char** environ;

namespace varnel::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binding port 0 lets the kernel choose a free loopback port, which getsockname reads back before
// the socket is closed. The port is only free at that moment: another process may take it before
// the server binds, and start() retries for that case.
unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // A failed socket() short-circuits the condition, so bind and getsockname never run on -1, and
  // close runs only on a valid descriptor.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

namespace {

// Joins the pid, a per-process counter and a random number below 100000, e.g. "4242_0_31337". The
// result names both the test database and the temporary folder. It holds only digits and
// underscores, so "varnel_test_" plus it is a valid unquoted SQL identifier.
std::string unique_suffix() {
  static std::atomic<int> counter{0};
  return std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(std::random_device{}() % 100000);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Strips trailing whitespace only, such as the newline at the end of the publishable-key file.
std::string trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Runs one statement on the admin connection of the test PostgreSQL server.
void admin_exec(const std::string& sql) {
  const auto url = TestDatabase::admin_url();
  if (!url) throw std::runtime_error("VARNEL_TEST_PG_URL is not set");
  PGconn* conn = PQconnectdb(url->c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the test PostgreSQL server: " + message);
  }
  // Only PGRES_COMMAND_OK counts as success, so a statement that returns rows is reported as a
  // failure.
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  // The message belongs to the connection, so it is copied before PQfinish frees it.
  const std::string message = PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + message);
}

}  // namespace

std::string dialect_name(Dialect dialect) {
  return dialect == Dialect::sqlite ? "sqlite" : "postgres";
}

std::optional<std::string> TestDatabase::admin_url() {
  const char* url = std::getenv("VARNEL_TEST_PG_URL");
  if (url == nullptr || *url == '\0') return std::nullopt;
  return std::string(url);
}

TestDatabase::TestDatabase() : name_("varnel_test_" + unique_suffix()) {
  const auto admin = admin_url();
  if (!admin) throw std::runtime_error("VARNEL_TEST_PG_URL is not set");
  admin_exec("CREATE DATABASE " + name_);
  // Same server and credentials, other database: replace the path of the URL.
  const auto scheme_end = admin->find("://");
  const auto slash = admin->find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  const auto query = admin->find('?');
  url_ = (slash == std::string::npos ? *admin : admin->substr(0, slash)) + "/" + name_ +
         (query == std::string::npos ? "" : admin->substr(query));
}

// Destructors must not throw, so failures are swallowed. WITH (FORCE) drops the database even
// while sessions are still connected to it.
TestDatabase::~TestDatabase() {
  try {
    admin_exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // Leave it; the test servers are thrown away as a whole.
  }
}

ServerProcess::ServerProcess(std::map<std::string, std::string> env) { start(std::move(env)); }

ServerProcess::ServerProcess(Dialect dialect, std::map<std::string, std::string> env) {
  if (dialect == Dialect::postgres) {
    // The database is made before start() so its URL can go into the environment. emplace keeps a
    // VARNEL_DATABASE_URL the caller already passed.
    database_.emplace();
    env.emplace("VARNEL_DATABASE_URL", database_->url());
  }
  start(std::move(env));
}

void ServerProcess::start(std::map<std::string, std::string> extra) {
  // Both the data folder and the log live under root_, which the destructor removes.
  root_ = fs::temp_directory_path() / ("varnel-it-" + unique_suffix());
  fs::create_directories(root_);
  data_dir_ = root_ / "data";
  log_path_ = root_ / "server.log";

  // At most three attempts. Another attempt is made only when the child exited and its log says
  // "cannot listen".
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    std::map<std::string, std::string> env;
    // Copies the test process's environment without entries lacking '=' and without any VARNEL_
    // variable. Defaults are set next, and `extra` is applied last so it overrides them.
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq == std::string::npos || entry.rfind("VARNEL_", 0) == 0) continue;
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["VARNEL_LISTEN"] = "127.0.0.1:" + std::to_string(port_);
    env["VARNEL_DATA_DIR"] = data_dir_.string();
    env["VARNEL_LOG_LEVEL"] = "info";
    for (const auto& [k, v] : extra) env[k] = v;

    // envp points into the strings in `entries`, so `entries` must stay alive until execve.
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : entries) envp.push_back(s.data());
    envp.push_back(nullptr);

    // O_APPEND lets every attempt add to the same log. O_CLOEXEC closes this descriptor on exec,
    // while the dup2 copies on 1 and 2 stay open in the server.
    const int log_fd = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log_fd < 0) throw std::runtime_error("cannot open " + log_path_.string());
    // Cleared so that running() reaps this attempt's child instead of reporting the previous
    // attempt's exit.
    exit_code_.reset();
    pid_ = ::fork();
    // In the child, _exit(127) ends the process if execve fails, so the forked copy never runs on
    // into the test's code.
    if (pid_ == 0) {
      ::dup2(log_fd, STDOUT_FILENO);
      ::dup2(log_fd, STDERR_FILENO);
      char* argv[] = {const_cast<char*>(VARNEL_SERVER_BINARY), nullptr};
      ::execve(VARNEL_SERVER_BINARY, argv, envp.data());
      ::_exit(127);
    }
    ::close(log_fd);
    if (pid_ < 0) throw std::runtime_error("fork failed");

    // The scheme follows VARNEL_TLS_CERT in the final environment, which may come from `extra`.
    base_url_ = std::string(env.count("VARNEL_TLS_CERT") ? "https" : "http") +
                "://127.0.0.1:" + std::to_string(port_);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The wait ends early as soon as the child exits.
    while (std::chrono::steady_clock::now() < deadline && running()) {
      HttpClient client;
      const auto r = client.request("GET", base_url_ + "/health", {}, {}, 2);
      if (r.status == 200) {
        // The caller's key wins; otherwise the key is read from the file the server writes into
        // its data folder.
        auto it = extra.find("VARNEL_PUBLISHABLE_KEY");
        publishable_key_ =
            it != extra.end() ? it->second : trim(read_file(data_dir_ / "publishable-key"));
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    const bool lost_port = !running() && log().find("cannot listen") != std::string::npos;
    // A server still alive after the deadline is killed and not retried, because only a lost port
    // triggers another attempt.
    if (running()) stop(SIGKILL, 5);
    if (!lost_port) break;  // someone took the port between our check and the bind: try another
  }
  throw std::runtime_error("varnel-server did not become healthy; its log:\n" + log());
}

// The database_ member is destroyed after this body runs, so the server is stopped before its
// database is dropped.
ServerProcess::~ServerProcess() {
  if (running()) stop(SIGTERM, 30);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// exit_code_ is mutable so this const check can record the exit. Once recorded, waitpid is not
// called again, since the child has already been reaped.
bool ServerProcess::running() const {
  if (pid_ <= 0 || exit_code_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // A normal exit gives its status; death by signal gives 128 plus the signal, e.g. SIGKILL (9)
  // gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int ServerProcess::stop(int signal, int wait_seconds) {
  // A child that already exited returns its cached code; a server that never started returns -1.
  if (!running()) return exit_code_.value_or(-1);
  ::kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running()) return *exit_code_;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  exit_code_ = -1;
  return -1;
}

// Rereads the whole file on each call, so the result includes output written since the last call.
std::string ServerProcess::log() const { return read_file(log_path_); }

Headers ServerProcess::headers(const std::string& access_token) const {
  Headers h = {{"apikey", publishable_key_}, {"Content-Type", "application/json"}};
  if (!access_token.empty()) h.emplace_back("Authorization", "Bearer " + access_token);
  return h;
}

Session ServerProcess::sign_up(const std::string& email, const std::string& password) {
  // Confirms the address through the link the server wrote to its log.
  return sign_up_at(base_url_, headers(), email, password, [&] {
    // Regex metacharacters in the address are escaped ("$&" reinserts each one after a backslash),
    // so "a.b@x" matches only literally. The loop keeps the last match, so the newest mail for the
    // address wins.
    const std::regex line(
        "\\[mail\\] to=" +
        std::regex_replace(email, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"( .*link=(\S+))");
    std::string link;
    const std::string text = log();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it) {
      link = (*it)[1];
    }
    return link;
  });
}

Session sign_up_at(const std::string& base_url, const Headers& headers, const std::string& email,
                   const std::string& password,
                   const std::function<std::string()>& confirmation_link) {
  namespace json = boost::json;
  HttpClient client;
  const std::string credentials =
      json::serialize(json::object{{"email", email}, {"password", password}});
  // Sign-up must answer 200. An answer that already carries an access_token needs no confirmation,
  // so that step is skipped.
  const auto signup = client.request("POST", base_url + "/auth/v1/signup", headers, credentials);
  if (signup.status != 200) {
    throw std::runtime_error("sign-up of " + email + " answered " + std::to_string(signup.status) +
                             ": " + signup.body);
  }
  const json::object answer = json::parse(signup.body).as_object();
  if (!answer.contains("access_token")) {
    std::string link;
    // Polls up to 100 times, 20 ms apart, giving the server about two seconds to write the mail.
    for (int i = 0; i < 100 && link.empty(); ++i) {
      link = confirmation_link();
      if (link.empty()) std::this_thread::sleep_for(20ms);
    }
    if (link.empty()) throw std::runtime_error("no confirmation link for " + email);
    const auto confirm = client.request("GET", link);
    // Any status below 400 is accepted, so a redirect after confirming counts as success.
    if (confirm.status >= 400) {
      throw std::runtime_error("confirmation link answered " + std::to_string(confirm.status));
    }
  }
  // The returned session always comes from this password sign-in, even when sign-up already
  // returned a token. at() throws when a field is missing.
  const auto token =
      client.request("POST", base_url + "/auth/v1/token?grant_type=password", headers, credentials);
  if (token.status != 200) {
    throw std::runtime_error("sign-in of " + email + " answered " + std::to_string(token.status) +
                             ": " + token.body);
  }
  const json::object session = json::parse(token.body).as_object();
  Session out;
  out.email = email;
  out.access_token = json::value_to<std::string>(session.at("access_token"));
  out.refresh_token = json::value_to<std::string>(session.at("refresh_token"));
  out.user_id = json::value_to<std::string>(session.at("user").at("id"));
  return out;
}

}  // namespace varnel::test_support
