#pragma once
// A small blocking HTTP client for tests (libcurl). One HttpClient keeps its connection open
// between calls, like a browser would.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::test_support {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;  // 0: no answer (see error)
  Headers headers;  // names lower-case
  std::string body;
  std::string error;  // transport failure text

  // First header with this lower-case name, or "" when absent.
  std::string header(std::string_view lower_name) const;
  bool has_header(std::string_view lower_name) const;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Redirects are not followed. `timeout_seconds` bounds the whole exchange.
  HttpResponse request(const std::string& method, const std::string& url,
                       const Headers& headers = {}, const std::string& body = {},
                       long timeout_seconds = 30);

  // How many new connections libcurl opened so far (keep-alive check).
  long connects() const { return connects_; }

 private:
  void* curl_;
  long connects_ = 0;
};

// One request on a fresh connection.
HttpResponse http(const std::string& method, const std::string& url, const Headers& headers = {},
                  const std::string& body = {});

}  // namespace varnel::test_support
