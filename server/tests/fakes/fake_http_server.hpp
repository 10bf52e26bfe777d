#pragma once
// A FAKE HTTP/1.1 endpoint for tests: 127.0.0.1 on a free port, one request per connection,
// every request handed to `handler`. For services that cannot run here; the handler plays the
// service. The fakes of whole services build on it and keep only their own protocol.
//
// Each connection is served on its own thread, as a real service answers clients side by side:
// a client that sends requests in parallel sees them overlap (handlers must be thread-safe).
// A handler that throws answers 500 instead of ending the test program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace varnel::fakes {

class FakeHttpServer {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string method;
    std::string target;  // as sent: path and query, still percent-encoded
    std::string path;    // decoded, without the query
    Pairs query;         // decoded, in the order sent
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names

    // "" when the header is absent.
    std::string header(const std::string& lower_name) const {
      const auto it = headers.find(lower_name);
      return it == headers.end() ? std::string() : it->second;
    }
    // The first value of a query parameter.
    std::optional<std::string> param(std::string_view name) const {
      for (const auto& [key, value] : query)
        if (key == name) return value;
      return std::nullopt;
    }
    // Every value of a repeated query parameter, in order.
    std::vector<std::string> params(std::string_view name) const {
      std::vector<std::string> out;
      for (const auto& [key, value] : query)
        if (key == name) out.push_back(value);
      return out;
    }
  };

  struct Response {
    Response(int status_code = 200, std::string body_text = "{}",
             std::map<std::string, std::string> extra_headers = {})
        : status(status_code), body(std::move(body_text)), headers(std::move(extra_headers)) {}
    int status;
    std::string body;
    std::map<std::string, std::string> headers;  // extra response headers
  };
  using Handler = std::function<Response(const Request&)>;

  // Percent-decoding as forms and query strings use it ('+' is a space).
  static std::string url_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out.push_back(
            static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(text[i] == '+' ? ' ' : text[i]);
      }
    }
    return out;
  }

  // "a=1&b=2" (a query string or a form body), decoded; pieces without '=' are skipped.
  static Pairs decode_pairs(std::string_view text) {
    Pairs out;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto amp = text.find('&', start);
      const auto pair = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
      if (const auto eq = pair.find('='); eq != std::string_view::npos)
        out.emplace_back(url_decode(pair.substr(0, eq)), url_decode(pair.substr(eq + 1)));
      if (amp == std::string_view::npos) break;
      start = amp + 1;
    }
    return out;
  }

  // A form body by field name; a repeated field keeps its last value.
  static std::map<std::string, std::string> decode_form(std::string_view body) {
    std::map<std::string, std::string> out;
    for (auto& [name, value] : decode_pairs(body)) out[name] = std::move(value);
    return out;
  }

  explicit FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 64);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHttpServer() {
    stop_ = true;
    thread_.join();
    for (auto& c : connections_) c.thread.join();
    ::close(listener_);
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  static std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }

  static std::string reason(int status) {
    static const std::map<int, std::string> phrases = {
        {200, "OK"},           {201, "Created"},   {204, "No Content"}, {206, "Partial Content"},
        {400, "Bad Request"},  {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {409, "Conflict"}, {500, "Internal Server Error"}};
    const auto it = phrases.find(status);
    return it == phrases.end() ? "Error" : it->second;
  }

  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void serve() {
    while (!stop_) {
      // Finished connections are joined here, so a long test does not gather threads.
      connections_.remove_if([](Connection& c) {
        if (!c.done) return false;
        c.thread.join();
        return true;
      });
      pollfd fd{listener_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      Connection& c = connections_.emplace_back();
      c.thread = std::thread([this, client, &c] {
        handle(client);
        ::close(client);
        c.done = true;
      });
    }
  }

  // Reads one request; false when the peer went away before sending all of it.
  static bool read_request(int client, Request& req) {
    std::string data;
    char buf[8192];
    std::size_t header_end = std::string::npos, length = 0;
    for (;;) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos &&
          (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        const std::string head = lower(data.substr(0, header_end));
        if (auto at = head.find("content-length:"); at != std::string::npos)
          length = std::stoul(head.substr(at + 15));
      }
      if (header_end != std::string::npos && data.size() >= header_end + 4 + length) break;
    }
    const std::string head = data.substr(0, header_end);
    req.body = data.substr(header_end + 4, length);
    std::size_t at = head.find("\r\n");
    const std::string first = head.substr(0, at);
    const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto q = req.target.find('?');
    req.path = url_decode(std::string_view(req.target).substr(0, q));
    if (q != std::string::npos)
      req.query = decode_pairs(std::string_view(req.target).substr(q + 1));
    while (at != std::string::npos && at < head.size()) {
      const auto next = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
      if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers[lower(line.substr(0, colon))] = value;
      }
      at = next;
    }
    return true;
  }

  void handle(int client) {
    Request req;
    if (!read_request(client, req)) return;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(req);
    }
    Response res;
    try {
      res = handler_(req);
    } catch (const std::exception&) {
      res = Response{500, R"({"error":"the fake could not handle this request"})"};
    }
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) +
                      "\r\nConnection: close\r\n";
    // JSON unless the handler names its own type (a file's bytes).
    if (res.headers.count("Content-Type") == 0) out += "Content-Type: application/json\r\n";
    for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(req.method == "HEAD" ? 0 : res.body.size()) +
           "\r\n\r\n";
    if (req.method != "HEAD") out += res.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  Handler handler_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::list<Connection> connections_;  // only the serving thread touches the list
  std::mutex mutex_;
  std::vector<Request> seen_;
};

}  // namespace varnel::fakes
