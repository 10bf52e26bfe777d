/*
 * Runs a ServerApp on a background thread of the test process. It is configured only from an
 * in-memory environment map that points it at a fresh temporary data directory and a loopback
 * port. The constructor retries construction on new ports, then polls /health until the server
 * answers; the destructor stops the app, joins the thread and deletes the directory. sign_up
 * writes an e-mail proof straight into the server's store before the HTTP sign-up.
 */
#include "support/in_process_server.hpp"

#include <stdlib.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>

#include "auth/accounts.hpp"
#include "auth/wire.hpp"
#include "server_app.hpp"
#include "store/open.hpp"

namespace varnel::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path new_data_dir() {
  std::string pattern = (fs::temp_directory_path() / "varnel-in-process-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the directory with
  // owner-only access.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

InProcessServer::InProcessServer() : data_dir_(new_data_dir()) {
  // A port found free may be taken before the server binds it: try a few.
  for (int attempt = 0; !app_; ++attempt) {
    const std::map<std::string, std::string> env = {
        {"VARNEL_LISTEN", "127.0.0.1:" + std::to_string(free_port())},
        {"VARNEL_DATA_DIR", data_dir_.string()}};
    settings_ = core::settings_from_env([&](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    // Every attempt reuses the same data directory.
    core::prepare_data_dir(settings_);
    try {
      app_ = std::make_unique<ServerApp>(settings_);
    } catch (const std::exception&) {
      if (attempt == 2) throw;
    }
  }
  base_url_ = "http://" + settings_.listen;
  serving_ = std::thread([this] { app_->run(); });
  // Up to 500 polls, 20 ms apart and each with a 2-second timeout, so the wait lasts at least 10
  // seconds before giving up.
  for (int i = 0; i < 500; ++i) {
    if (HttpClient().request("GET", base_url_ + "/health", {}, {}, 2).status == 200) return;
    std::this_thread::sleep_for(20ms);
  }
  // A throwing constructor runs no destructor, and destroying a joinable std::thread calls
  // std::terminate, so the thread is stopped and joined here first.
  app_->stop();
  serving_.join();
  throw std::runtime_error("the in-process server did not answer /health");
}

InProcessServer::~InProcessServer() {
  app_->stop();
  serving_.join();
  // The app is destroyed only after its serving thread has returned, and the folder is removed
  // last, with errors ignored.
  app_.reset();
  std::error_code ignored;
  fs::remove_all(data_dir_, ignored);
}

Headers InProcessServer::headers(const std::string& access_token) const {
  Headers h = {{"apikey", settings_.publishable_key}, {"Content-Type", "application/json"}};
  if (!access_token.empty()) h.emplace_back("Authorization", "Bearer " + access_token);
  return h;
}

Session InProcessServer::sign_up(const std::string& email, const std::string& password) {
  // As the interface does: the address is proven first (the server's code check records this
  // mark), so the sign-up answers a confirmed session. The store is the server's own SQLite file;
  // a second connection writes it.
  const auto normalized = auth::wire::normalize_email(email);
  // An invalid address throws before the store is touched.
  if (!normalized) throw std::invalid_argument("not an e-mail address: " + email);
  {
    const auto store = store::open_store("", data_dir_);
    auto db = store->session();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The proof carries the current time and a time ten minutes (600,000 ms) later, both in
    // milliseconds since the epoch.
    auth::accounts::record_email_proof(*db, *normalized, now + 10 * 60 * 1000, now);
  }
  // The second store connection was closed at the end of the block above, before the HTTP sign-up
  // runs.
  return sign_up_at(base_url_, headers(), email, password, [] { return std::string(); });
}

HttpResponse InProcessServer::call(const std::string& name, const std::string& body,
                                   const std::string& access_token) const {
  // A new HttpClient for each call, so each call opens its own connection.
  return HttpClient().request("POST", base_url_ + "/functions/v1/" + name, headers(access_token),
                              body);
}

}  // namespace varnel::test_support
