/*
 * Wraps one libcurl easy handle per HttpClient. request resets the handle's options, points the
 * two callbacks below at a local response, performs the transfer and adds the new connections it
 * opened to a running count. curl_easy_reset keeps the handle's connection cache, so later
 * requests to the same host can reuse an open connection; http() makes a new client for each call
 * and so starts fresh every time.
 */
#include "support/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

namespace varnel::test_support {

namespace {

// Appends each body chunk. Returning the full byte count tells libcurl it was consumed; any other
// value aborts the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<HttpResponse*>(user)->body.append(data, size * count);
  return size * count;
}

// libcurl passes one header line per call, including the status line and the closing blank line;
// the blank line has no colon and is skipped. "Content-Type: text/html\r\n" is stored as
// ("content-type", "text/html").
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    response->headers.clear();  // a 100 Continue came first
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return size * count;
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string value = line.substr(colon + 1);
  // Only leading spaces are trimmed; the trailing CR/LF was stripped above.
  value.erase(0, value.find_first_not_of(' '));
  response->headers.emplace_back(std::move(name), std::move(value));
  return size * count;
}

}  // namespace

std::string HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [n, v] : headers) {
    if (n == lower_name) return v;
  }
  return {};
}

bool HttpResponse::has_header(std::string_view lower_name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return h.first == lower_name; });
}

HttpClient::HttpClient() : curl_(curl_easy_init()) {
  if (curl_ == nullptr) throw std::runtime_error("curl_easy_init failed");
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpResponse HttpClient::request(const std::string& method, const std::string& url,
                                 const Headers& headers, const std::string& body,
                                 long timeout_seconds) {
  CURL* curl = static_cast<CURL*>(curl_);
  HttpResponse response;
  // Clears the previous call's options and callbacks while keeping the connection cache, which is
  // what makes connects() a keep-alive check.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Stops libcurl from using signals for timeouts, which matters when requests run on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  // Both callbacks write into this local response, so their pointers are valid only during
  // curl_easy_perform.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  if (url.rfind("https://127.0.0.1:", 0) == 0) {
    // Test servers on loopback use a throw-away self-signed certificate.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // POST, PATCH and PUT always send a body, where an empty one means Content-Length 0. libcurl
  // does not copy POSTFIELDS, so body must outlive the perform call, which the reference parameter
  // ensures.
  if (!body.empty() || method == "POST" || method == "PATCH" || method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(list);
  if (rc != CURLE_OK) {
    response.error = curl_easy_strerror(rc);
  } else {
    // On a transport failure status stays 0 and only error is set.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  }
  long new_connects = 0;
  // Counts only the connections opened for this transfer; 0 means an existing one was reused.
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &new_connects);
  connects_ += new_connects;
  return response;
}

HttpResponse http(const std::string& method, const std::string& url, const Headers& headers,
                  const std::string& body) {
  HttpClient client;
  return client.request(method, url, headers, body);
}

}  // namespace varnel::test_support
