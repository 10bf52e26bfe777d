#pragma once
// Outgoing HTTP(S) for everything the server calls: hosted platform APIs, Google's token
// endpoint, the AI engine. One client owns one libcurl handle and keeps its connections open
// between requests; it is not shared between threads. Every request has a connect and a total
// time limit, never follows redirects, speaks only the protocols it is given, verifies TLS and
// caps the size of the answer it keeps.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace varnel::core {

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

struct HttpRequest {
  std::string method = "GET";  // GET, HEAD, or any verb that sends `body`
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  HttpTimeouts timeouts;
  // Pins a host to the address a network check approved ("host:port:address"), so a second
  // name lookup cannot send the request elsewhere.
  std::vector<std::string> pinned_addresses;
  // Judges every address a socket is about to connect to (numeric address, port): an empty
  // answer lets it connect, any other text is the reason it may not. Checked at connect time,
  // so neither a second name lookup nor a redirect can reach a refused address.
  std::function<std::string(const std::string&, std::uint16_t)> connect_check;
  bool bypass_proxy = false;  // ignore proxy settings of the environment
  std::size_t max_answer_bytes = 64 * 1024 * 1024;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  // The value of the last header of that (lower-case) name, or "".
  std::string header(std::string_view lower_name) const;
};

// No HTTP answer came back (name, connection, time limit, TLS, answer too large). `curl_code`
// keeps libcurl's code for callers that explain it further; what() never holds the URL.
class HttpTransferError : public std::runtime_error {
 public:
  HttpTransferError(int curl_code, bool answer_too_large, const std::string& message,
                    std::string refusal = {})
      : std::runtime_error(message),
        curl_code_(curl_code),
        too_large_(answer_too_large),
        refusal_(std::move(refusal)) {}
  int curl_code() const { return curl_code_; }
  bool answer_too_large() const { return too_large_; }
  // Why connect_check refused the address ("" when it did not): for the log, not for users.
  const std::string& refusal() const { return refusal_; }

 private:
  int curl_code_;
  bool too_large_;
  std::string refusal_;
};

class HttpClient {
 public:
  HttpClient();  // throws std::runtime_error when libcurl cannot make a handle
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  // Any HTTP status is an answer; throws HttpTransferError when none came back.
  HttpResponse send(const HttpRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::core
