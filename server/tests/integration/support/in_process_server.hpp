#pragma once
// A whole server (ServerApp) inside the test process: a temporary data folder with its own
// SQLite store and generated secrets, a free loopback port, served from a thread until the
// object goes away. Several can run at once, which shows what they do or do not share.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/settings.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace varnel {
class ServerApp;
}

namespace varnel::test_support {

class InProcessServer {
 public:
  InProcessServer();   // returns once /health answers
  ~InProcessServer();  // stops serving, waits for the thread, removes the data folder
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  const std::string& base_url() const { return base_url_; }
  // The publishable key header, plus a bearer token when given.
  Headers headers(const std::string& access_token = {}) const;
  // A confirmed account with a session (the address is proven in the store before sign-up).
  Session sign_up(const std::string& email, const std::string& password = "correct-horse-9");
  // POST /functions/v1/<name>.
  HttpResponse call(const std::string& name, const std::string& body,
                    const std::string& access_token = {}) const;

 private:
  std::filesystem::path data_dir_;
  core::Settings settings_;
  std::unique_ptr<ServerApp> app_;
  std::thread serving_;
  std::string base_url_;
};

}  // namespace varnel::test_support
