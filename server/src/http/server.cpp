/*
 * Serves HTTP/1.x, optionally over TLS, with Boost.Beast and C++20 coroutines, and hands each
 * parsed request to a Handler. accept_loop() runs on the acceptor's strand and spawns one
 * session() per socket on that socket's own strand. session() does the TLS handshake if TLS is on,
 * runs serve() for the request loop, then shuts the connection down. serve() reads each header,
 * enforces its target's body limit, runs the handler inline or on the worker pool, and writes the
 * answer; refuse() answers unreadable requests through the RejectHandler. request_stop() closes
 * the acceptor and cancels idle connections, and run() waits up to the grace period for all
 * connections to close.
 */
#include "http/server.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/url_encoding.hpp"
#include "http/url.hpp"

namespace varnel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A completion token that returns error codes in a tuple instead of throwing, so every read and
// write here checks ec itself.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// What stop() needs to reach a connection from another thread.
struct ConnectionState {
  // Owned by session(); the connections list holds only weak_ptrs to it. request_stop() reads busy
  // and stream only from a task posted to this executor.
  explicit ConnectionState(asio::any_io_executor ex) : executor(std::move(ex)) {}
  asio::any_io_executor executor;       // the connection's strand
  beast::tcp_stream* stream = nullptr;  // set while the stream exists
  // false only while waiting for the next request header, so stop() cancels only connections that
  // sit idle between requests.
  bool busy = false;                    // a request is being handled or answered
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Our Request from the parsed message; false for a target we cannot accept.
bool to_request(const bh::request<bh::string_body>& in, Request& out) {
  out.method = std::string(in.method_string());
  const std::string_view target = in.target();
  if (target.empty() || target.front() != '/') return false;
  const auto question = target.find('?');
  auto path = core::percent_decode(target.substr(0, question));
  if (!path) return false;
  out.path = std::move(*path);
  out.query =
      question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
  out.headers.reserve(16);
  for (const auto& field : in) {
    // Names are lowercased, so lowercase lookups such as header("authorization") match any casing
    // the client used. Repeated fields stay separate entries, in order.
    out.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
  }
  return true;
}

bh::response<bh::string_body> to_beast(Response&& response, unsigned version, bool head,
                                       bool keep_alive) {
  bh::response<bh::string_body> out;
  out.version(version);
  out.result(static_cast<unsigned>(response.status));
  out.set(bh::field::server, "varnel-server");
  for (auto& [name, value] : response.headers) {
    // The handler's Connection header is dropped; keep_alive() below writes the one actually sent.
    if (beast::iequals(name, "connection")) continue;
    out.insert(name, value);
  }
  const std::size_t size = response.body.size();
  out.body() = std::move(response.body);
  // 1xx, 204 and 304 answers must not carry a body.
  if (response.status == 204 || response.status == 304 ||
      (response.status >= 100 && response.status < 200)) {
    out.body().clear();
  } else if (head) {
    out.body().clear();
    out.content_length(size);
  } else {
    // Sets Content-Length from the body.
    out.prepare_payload();
  }
  out.keep_alive(keep_alive);
  return out;
}

}  // namespace

struct Server::Impl {
  Impl(ServerOptions opts, Handler h, RejectHandler r)
      : options(std::move(opts)),
        handler(std::move(h)),
        reject(std::move(r)),
        io_threads(options.io_threads > 0
                       ? options.io_threads
                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))),
        ioc(io_threads),
        acceptor(asio::make_strand(ioc)),
        signals(ioc),
        workers(static_cast<std::size_t>(
            options.worker_threads > 0
                ? options.worker_threads
                : std::max(8, 4 * static_cast<int>(std::thread::hardware_concurrency())))) {}

  ServerOptions options;
  Handler handler;
  RejectHandler reject;
  int io_threads;
  asio::io_context ioc;
  // Engaged only when a certificate path is configured.
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::thread_pool workers;

  // stopping is read without the lock. mutex guards connections, open_connections and
  // stop_requested. changed is signalled on stop and whenever a connection closes.
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::list<std::weak_ptr<ConnectionState>> connections;
  std::size_t open_connections = 0;
  std::chrono::steady_clock::time_point stop_requested;

  void bind() {
    boost::system::error_code ec;
    // The host must be a literal IP address; a name such as "localhost" is refused.
    const auto address = asio::ip::make_address(options.host, ec);
    if (ec) throw std::runtime_error("cannot listen on '" + options.host + "': not an IP address");
    const tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the previous one succeeded, and the first error is reported with
    // host:port. reuse_address lets a restarted server bind while old connections linger in
    // TIME_WAIT.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      throw std::runtime_error("cannot listen on " + options.host + ":" +
                               std::to_string(options.port) + ": " + ec.message());
    }
    if (!options.tls_cert.empty()) {
      tls.emplace(asio::ssl::context::tls_server);
      // Rules out SSLv2, SSLv3, TLS 1.0 and TLS 1.1; single_dh_use makes a fresh DH key for each
      // handshake.
      tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
      tls->use_certificate_chain_file(options.tls_cert.string(), ec);
      if (ec)
        throw std::runtime_error("cannot load the TLS certificate " + options.tls_cert.string() +
                                 ": " + ec.message());
      tls->use_private_key_file(options.tls_key.string(), asio::ssl::context::pem, ec);
      if (ec)
        throw std::runtime_error("cannot load the TLS key " + options.tls_key.string() + ": " +
                                 ec.message());
    }
  }

  void request_stop() {
    // Only the first call acts; later calls, including one from the signal handler, return at
    // once.
    if (stopping.exchange(true)) return;
    spdlog::info("server: stopping; finishing requests in progress");
    // Closed on the acceptor's strand, where accept_loop uses it; the pending accept then ends
    // with operation_aborted.
    asio::post(acceptor.get_executor(), [this] {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      signals.cancel(ignored);
    });
    std::lock_guard lock(mutex);
    // Recorded for run(), which measures shutdown_grace from this moment.
    stop_requested = std::chrono::steady_clock::now();
    for (auto& weak : connections) {
      auto state = weak.lock();
      if (!state) continue;
      // The task captures a weak_ptr, so a connection that ends before the task runs is skipped.
      // Cancelling aborts an idle connection's header read, which serve() treats as a quiet close.
      // A busy connection finishes its current request, then sees stopping and closes instead of
      // keeping alive.
      asio::post(state->executor, [weak] {
        auto s = weak.lock();
        if (s && !s->busy && s->stream != nullptr) s->stream->cancel();
      });
    }
    changed.notify_all();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), kUseTuple);
      // A socket accepted after stop is dropped unanswered and closed when it goes out of scope.
      if (stopping) co_return;
      if (ec) {
        if (ec == asio::error::operation_aborted) co_return;
        spdlog::warn("server: accept failed: {}", ec.message());
        // Out of descriptors: give connections a moment to close instead of spinning.
        asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
        co_await pause.async_wait(kUseTuple);
        continue;
      }
      boost::system::error_code ignored;
      // Disables Nagle's algorithm, so small answers are sent without delay.
      socket.set_option(tcp::no_delay(true), ignored);
      auto executor = socket.get_executor();
      // Each socket got its own strand at accept, so its session runs serialised there.
      asio::co_spawn(executor, session(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> session(tcp::socket socket) {
    auto state = std::make_shared<ConnectionState>(socket.get_executor());
    std::string remote;
    {
      boost::system::error_code ec;
      const auto endpoint = socket.remote_endpoint(ec);
      // remote stays empty if the peer has already gone.
      if (!ec) remote = endpoint.address().to_string();
    }
    {
      std::lock_guard lock(mutex);
      // Registered before anything can fail, so every exit path reaches the matching decrement at
      // the end.
      connections.push_back(state);
      ++open_connections;
    }
    beast::tcp_stream stream(std::move(socket));
    state->stream = &stream;
    try {
      if (tls) {
        // The TLS stream takes the tcp_stream by move, so state->stream must point at the lowest
        // layer inside secure.
        beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls);
        beast::tcp_stream& lowest = beast::get_lowest_layer(secure);
        state->stream = &lowest;
        // 15 s for the handshake.
        lowest.expires_after(std::chrono::seconds(15));
        auto [ec] = co_await secure.async_handshake(asio::ssl::stream_base::server, kUseTuple);
        if (!ec) {
          co_await serve(secure, *state, remote);
          // 5 s for the TLS close exchange, which serve()'s own timeouts do not cover.
          lowest.expires_after(std::chrono::seconds(5));
          co_await secure.async_shutdown(kUseTuple);
        }
        // Cleared before secure is destroyed at the end of this block, so a stop task never
        // reaches a destroyed stream.
        state->stream = nullptr;
      } else {
        co_await serve(stream, *state, remote);
        boost::system::error_code ignored;
        // Half-closes the sending side, so an answer still buffered reaches the client before the
        // socket closes.
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      }
    } catch (const std::exception& e) {
      spdlog::warn("server: connection from {} ended: {}", remote, e.what());
    }
    state->stream = nullptr;
    boost::system::error_code ignored;
    stream.socket().close(ignored);
    std::lock_guard lock(mutex);
    --open_connections;
    // Removes this connection's own entry and any whose state has already been destroyed.
    connections.remove_if([&](const std::weak_ptr<ConnectionState>& w) {
      auto s = w.lock();
      return !s || s == state;
    });
    // Lets run() see open_connections drop.
    changed.notify_all();
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, ConnectionState& state, const std::string& remote) {
    beast::tcp_stream& lowest = beast::get_lowest_layer(stream);
    beast::flat_buffer buffer;
    // stopping is checked before each request, so a kept-alive connection ends after its current
    // answer.
    while (!stopping) {
      // Beast parses one message per parser, so each request gets a new one. buffer lives across
      // requests because it may already hold bytes of the next one.
      bh::request_parser<bh::string_body> parser;
      // Headers are capped at 64 KiB; a larger header fails with a parse error and gets a 400.
      parser.header_limit(64 * 1024);
      // The header is read under the largest limit; the body then under its path's own.
      parser.body_limit(options.body_limits.largest());
      // idle_timeout covers waiting for the header and reading it.
      lowest.expires_after(options.idle_timeout);
      state.busy = false;
      auto [ec, n] = co_await bh::async_read_header(stream, buffer, parser, kUseTuple);
      state.busy = true;
      if (!ec) {
        // Example: with a 1 MiB limit for the target and Content-Length 5 MiB, the request is
        // refused with 413 before any body byte is read.
        const std::size_t limit = options.body_limits.for_target(parser.get().target());
        const auto length = parser.content_length();
        if (length && *length > limit) ec = bh::error::body_limit;
        parser.body_limit(limit);  // chunked bodies are counted against it as they arrive
      }
      if (ec == bh::error::body_limit) {
        co_await refuse(stream, parser.get(), remote, 413);
        co_return;
      }
      // Ordinary ends (client closed, timeout, cancellation by stop, TLS truncation) close
      // quietly; any other read error gets a 400.
      if (ec) {
        if (ec != bh::error::end_of_stream && ec != asio::error::operation_aborted &&
            ec != beast::error::timeout && ec != asio::error::connection_reset &&
            ec != asio::ssl::error::stream_truncated && ec != asio::error::eof) {
          co_await refuse(stream, parser.get(), remote, 400);
        }
        co_return;
      }
      if (!parser.is_done()) {
        // 100 Continue is sent only after the length check has passed, so a client waiting for it
        // never sends a body that would be refused.
        if (beast::iequals(parser.get()[bh::field::expect], "100-continue")) {
          bh::response<bh::empty_body> go_on{bh::status::continue_, parser.get().version()};
          auto [wec, wn] = co_await bh::async_write(stream, go_on, kUseTuple);
          if (wec) co_return;
        }
        // The rest of the body is read under the same per-target limit; any error other than the
        // limit closes without an answer.
        std::tie(ec, n) = co_await bh::async_read(stream, buffer, parser, kUseTuple);
        if (ec == bh::error::body_limit) {
          co_await refuse(stream, parser.get(), remote, 413);
          co_return;
        }
        if (ec) co_return;
      }
      // No deadline while the handler runs, so a slow handler is not cut off; the write gets its
      // own deadline below.
      lowest.expires_never();

      auto& message = parser.get();
      Request request;
      request.remote_address = remote;
      const unsigned version = message.version();
      const bool head = message.method() == bh::verb::head;
      // A target that cannot be converted gets a 400, and the connection closes.
      if (!to_request(message, request)) {
        co_await refuse(stream, message, remote, 400);
        co_return;
      }
      request.body = std::move(message.body());
      const bool client_keeps = message.keep_alive();

      Response response;
      // If offload exists and returns false, the handler runs inline on the io thread. Otherwise
      // it runs on the worker pool while this coroutine waits without blocking its io thread;
      // request lives in this coroutine frame until the handler returns.
      if (options.offload && !options.offload(request)) {
        response = handler(request);
      } else {
        response = co_await asio::co_spawn(
            workers.get_executor(),
            [this, &request]() -> asio::awaitable<Response> { co_return handler(request); },
            asio::use_awaitable);
      }

      // The connection closes after this answer when the client asked for it, the server is
      // stopping, or the response says Connection: close (as Pipeline::reject does).
      bool keep_alive = client_keeps && !stopping;
      for (const auto& [name, value] : response.headers) {
        if (beast::iequals(name, "connection") && beast::iequals(value, "close"))
          keep_alive = false;
      }
      auto out = to_beast(std::move(response), version, head, keep_alive);
      // 30 s to write the answer.
      lowest.expires_after(std::chrono::seconds(30));
      auto [wec, wn] = co_await bh::async_write(stream, out, kUseTuple);
      if (wec || !keep_alive) co_return;
    }
  }

  // Answers a request we will not read further, then closes the connection gently so the client
  // sees the answer instead of a reset.
  template <class Stream>
  asio::awaitable<void> refuse(Stream& stream, const bh::request<bh::string_body>& message,
                               const std::string& remote, int status) {
    Request request;
    request.remote_address = remote;
    if (!to_request(message, request)) request.path = "/";
    // With no reject handler, the answer is a bare status with no headers or body. A request that
    // cannot be converted gets path "/" so the reject handler can still pick an area.
    Response response = reject ? reject(request, status) : Response{status, {}, {}};
    // Refusals are always HTTP/1.0 or 1.1, never kept alive, and never treated as HEAD.
    auto out = to_beast(std::move(response), message.version() == 10 ? 10 : 11, false, false);
    beast::tcp_stream& lowest = beast::get_lowest_layer(stream);
    lowest.expires_after(std::chrono::seconds(5));
    auto [ec, n] = co_await bh::async_write(stream, out, kUseTuple);
    if (ec) co_return;
    boost::system::error_code ignored;
    // Half-close: the answer flushes and the peer sees end of stream.
    lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Swallow what the client is still sending, for a short while.
    std::array<char, 16 * 1024> sink{};
    std::size_t drained = 0;
    // One 2 s deadline covers the whole drain, not each read. The loop ends on timeout, on the
    // peer closing, or after 64 MiB.
    lowest.expires_after(std::chrono::seconds(2));
    while (drained < 64 * 1024 * 1024) {
      auto [rec, got] = co_await lowest.async_read_some(asio::buffer(sink), kUseTuple);
      if (rec) break;
      drained += got;
    }
  }
};

Server::Server(ServerOptions options, Handler handler, RejectHandler reject)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(reject))) {
  // Binding happens in the constructor, so port() is valid before run(); e.g. port 0 reports the
  // ephemeral port the system picked.
  impl_->bind();
}

Server::~Server() {
  // Stops and joins the worker pool, which run() leaves unjoined after a shutdown that did not
  // drain.
  impl_->workers.stop();
  impl_->workers.join();
}

unsigned short Server::port() const { return impl_->acceptor.local_endpoint().port(); }

void Server::stop() { impl_->request_stop(); }

bool Server::run() {
  Impl& impl = *impl_;
  if (impl.options.handle_signals) {
    impl.signals.add(SIGINT);
    impl.signals.add(SIGTERM);
    // A signal leads to request_stop(); a cancelled wait (ec set) does nothing.
    impl.signals.async_wait([&impl](const boost::system::error_code& ec, int signal) {
      if (ec) return;
      spdlog::info("server: received signal {}", signal);
      impl.request_stop();
    });
  }
  asio::co_spawn(impl.acceptor.get_executor(), impl.accept_loop(), asio::detached);
  spdlog::info("server: listening on {}://{}:{}", impl.tls ? "https" : "http", impl.options.host,
               port());

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(impl.io_threads));
  for (int i = 0; i < impl.io_threads; ++i) {
    // Each io thread runs until ioc.stop().
    threads.emplace_back([&impl] { impl.ioc.run(); });
  }

  bool drained = true;
  {
    std::unique_lock lock(impl.mutex);
    // Sleeps until a stop is requested.
    impl.changed.wait(lock, [&] { return impl.stopping.load(); });
    const auto deadline = impl.stop_requested + impl.options.shutdown_grace;
    // Then waits up to shutdown_grace for every connection to close; drained is false if the time
    // ran out.
    drained = impl.changed.wait_until(lock, deadline, [&] { return impl.open_connections == 0; });
    if (!drained) {
      spdlog::warn("server: {} connection(s) still busy after the grace period",
                   impl.open_connections);
    }
  }
  // Stopping the io_context abandons the coroutines of any connections still open.
  impl.ioc.stop();
  for (auto& t : threads) t.join();
  // Workers are joined only after a full drain; otherwise a handler may still be running, and the
  // destructor stops the pool instead.
  if (drained) impl.workers.join();
  spdlog::info("server: stopped");
  // true means every connection closed within the grace period.
  return drained;
}

}  // namespace varnel::http
