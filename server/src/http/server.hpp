#pragma once
// The HTTP/1.1 listener (keep-alive, optional TLS). Connections are read and written on a few
// I/O threads. Short handlers run right there (a hand-over to another thread costs more CPU than
// a table read); handlers that may wait long (a user's database, a password hash) go to a
// separate worker pool, so they never hold up accepting or reading other requests. Only
// server.cpp knows the networking library.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "http/body_limits.hpp"
#include "http/message.hpp"

namespace varnel::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;  // 0: any free port (see Server::port)
  BodyLimits body_limits;
  int io_threads = 0;      // 0: two per core, at least 4
  int worker_threads = 0;  // 0: four per core, at least 8
  // Which requests run on the worker pool; unset: all of them.
  std::function<bool(const Request&)> offload;
  std::filesystem::path tls_cert;  // PEM; both set: HTTPS
  std::filesystem::path tls_key;
  std::chrono::seconds idle_timeout{60};    // keep-alive connection without a request
  std::chrono::seconds shutdown_grace{25};  // in-flight requests may finish within this
  bool handle_signals = true;               // SIGINT / SIGTERM start a graceful stop
};

// Answers for requests that could not be read whole: (request with headers only, status).
using RejectHandler = std::function<Response(Request&, int status)>;

class Server {
 public:
  // Binds the address; throws std::runtime_error with a readable message when it cannot.
  Server(ServerOptions options, Handler handler, RejectHandler reject);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const;

  // Serves until stop() or a signal, then lets in-flight requests finish. Returns false when
  // some were still running at the end of the grace period.
  bool run();

  // Stops accepting, closes idle connections, lets busy ones finish their current request.
  // Safe from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::http
