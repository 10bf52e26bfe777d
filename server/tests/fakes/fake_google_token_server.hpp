#pragma once
// A FAKE of Google's OAuth 2.0 token endpoint for tests (authorization-code grant only): a small
// HTTP/1.1 server on 127.0.0.1, one request per connection. It checks what Google checks —
// the code is one it issued and unused, the client id and secret match, the redirect_uri is the
// one the code was issued for — and answers an ID token whose claims the test chooses. The
// token's signature part is a placeholder: the code under test reads the token straight from
// the endpoint and never needs Google's keys.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/encoding.hpp"

namespace varnel::fakes {

class FakeGoogleTokenServer {
 public:
  FakeGoogleTokenServer(std::string client_id, std::string client_secret)
      : client_id_(std::move(client_id)), client_secret_(std::move(client_secret)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeGoogleTokenServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  FakeGoogleTokenServer(const FakeGoogleTokenServer&) = delete;
  FakeGoogleTokenServer& operator=(const FakeGoogleTokenServer&) = delete;

  std::string token_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/token"; }

  // A code that the endpoint will trade once, for an ID token with these claims.
  void issue_code(const std::string& code, const std::string& redirect_uri,
                  boost::json::object claims) {
    std::lock_guard lock(mutex_);
    codes_[code] = Grant{redirect_uri, std::move(claims)};
  }
  // Claims every Google ID token for this client has, plus the person's.
  boost::json::object claims_for(const std::string& email, const std::string& name,
                                 bool verified = true) const {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return {{"iss", "https://accounts.google.com"},
            {"aud", client_id_},
            {"azp", client_id_},
            {"sub", "1098765" + std::to_string(email.size())},
            {"email", email},
            {"email_verified", verified},
            {"name", name},
            {"iat", now},
            {"exp", now + 3600}};
  }
  int requests() const { return requests_; }

 private:
  struct Grant {
    std::string redirect_uri;
    boost::json::object claims;
  };

  static std::string decode(std::string_view text) {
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

  static std::map<std::string, std::string> form(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= body.size()) {
      const auto amp = body.find('&', start);
      const std::string pair =
          body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      const auto eq = pair.find('=');
      if (eq != std::string::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
    return out;
  }

  std::pair<int, std::string> answer(const std::string& method, const std::string& path,
                                     const std::string& body) {
    if (method != "POST" || path != "/token") return {404, R"({"error":"not_found"})"};
    auto f = form(body);
    if (f["grant_type"] != "authorization_code")
      return {400, R"({"error":"unsupported_grant_type"})"};
    if (f["client_id"] != client_id_ || f["client_secret"] != client_secret_) {
      return {401, R"({"error":"invalid_client"})"};
    }
    std::lock_guard lock(mutex_);
    const auto it = codes_.find(f["code"]);
    if (it == codes_.end() || it->second.redirect_uri != f["redirect_uri"]) {
      return {400, R"({"error":"invalid_grant","error_description":"Bad Request"})"};
    }
    const std::string header = core::base64url_encode(R"({"alg":"RS256","typ":"JWT"})");
    const std::string payload = core::base64url_encode(boost::json::serialize(it->second.claims));
    codes_.erase(it);  // a code is good once
    boost::json::object reply{{"access_token", "ya29.fake"},
                              {"expires_in", 3599},
                              {"token_type", "Bearer"},
                              {"scope", "openid email profile"},
                              {"id_token", header + "." + payload + ".c2lnbmF0dXJl"}};
    return {200, boost::json::serialize(reply)};
  }

  void serve() {
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string data;
    char buf[8192];
    std::size_t header_end = std::string::npos, length = 0;
    for (;;) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos &&
          (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::string lower = data.substr(0, header_end);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (auto at = lower.find("content-length:"); at != std::string::npos) {
          length = std::stoul(lower.substr(at + 15));
        }
      }
      if (header_end != std::string::npos && data.size() >= header_end + 4 + length) break;
    }
    ++requests_;
    const std::string first = data.substr(0, data.find("\r\n"));
    const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    const auto [status, reply] = answer(first.substr(0, sp1), first.substr(sp1 + 1, sp2 - sp1 - 1),
                                        data.substr(header_end + 4, length));
    const std::string out = "HTTP/1.1 " + std::to_string(status) +
                            (status == 200 ? " OK" : " Error") +
                            "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                            "Content-Length: " +
                            std::to_string(reply.size()) + "\r\n\r\n" + reply;
    ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
  }

  std::string client_id_, client_secret_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, Grant> codes_;
  std::thread thread_;
};

}  // namespace varnel::fakes
