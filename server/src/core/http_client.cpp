/*
 * Sends one HTTP request per call over a libcurl easy handle that each client keeps. send() resets
 * the handle and sets its options. It then points the body and header callbacks at a Collected
 * record, which fills the HttpResponse and enforces the size cap. When connect_check is set, it
 * runs in the open-socket callback, which writes any refusal into a ConnectCheck record. Both
 * records live on send()'s stack through curl_easy_perform. Their fields then decide which
 * HttpTransferError is thrown.
 */
#include "core/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

#include "core/curl_handle.hpp"

namespace varnel::core {
namespace {

// Shared by the body and header callbacks through libcurl's user pointer. too_large tells send()
// that the transfer stopped because of the cap rather than a network failure.
struct Collected {
  HttpResponse* response;
  std::size_t limit;
  bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* into = static_cast<Collected*>(user);
  const std::size_t n = size * count;
  // Only body bytes count toward the limit: with limit 100 and 90 bytes held, a 20-byte chunk
  // makes 110 and stops the transfer.
  if (into->response->body.size() + n > into->limit) {
    into->too_large = true;
    return 0;  // libcurl stops the transfer with CURLE_WRITE_ERROR
  }
  into->response->body.append(data, n);
  return n;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* into = static_cast<Collected*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    // A status line starts the headers of a new answer (after 100 Continue, say).
    if (line.rfind("HTTP/", 0) == 0) into->response->headers.clear();
    return n;
  }
  // Names are lower-cased here so that HttpResponse::header can match them with a plain
  // comparison.
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  into->response->headers.emplace_back(std::move(name), std::string(value));
  return n;
}

// judge points at the request's own function. refusal is filled by the callback and read by send()
// once the transfer fails.
struct ConnectCheck {
  const std::function<std::string(const std::string&, std::uint16_t)>* judge;
  std::string refusal;
};

// libcurl calls this before each connect with the address already resolved, pinned addresses
// included. CURL_SOCKET_BAD cancels that connection.
curl_socket_t open_checked_socket(void* user, curlsocktype, curl_sockaddr* target) {
  auto* check = static_cast<ConnectCheck*>(user);
  // INET6_ADDRSTRLEN is large enough for either textual form.
  char text[INET6_ADDRSTRLEN] = {};
  std::uint16_t port = 0;
  if (target->family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&target->addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (target->family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&target->addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    check->refusal = "only IPv4 and IPv6 connections are made";
    return CURL_SOCKET_BAD;
  }
  std::string reason = (*check->judge)(text, port);
  if (!reason.empty()) {
    check->refusal = std::string(text) + " port " + std::to_string(port) + ": " + reason;
    return CURL_SOCKET_BAD;  // curl reports CURLE_COULDNT_CONNECT, as for a closed port
  }
  // The socket is made with the values libcurl asked for and handed back to libcurl.
  return socket(target->family, target->socktype, target->protocol);
}

}  // namespace

std::string HttpResponse::header(std::string_view lower_name) const {
  // The search runs from the end, so the last header of that name wins. An absent header and an
  // empty one both give "".
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (it->first == lower_name) return it->second;
  }
  return {};
}

struct HttpClient::Impl {
  CurlHandle curl;
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpResponse HttpClient::send(const HttpRequest& request) {
  CURL* curl = impl_->curl.get();
  // Without the reset, options from a previous call, such as a custom verb, NOBODY, NOPROXY or the
  // socket callback, would carry over to this request.
  curl_easy_reset(curl);  // forgets the last request's options, keeps its open connections
  HttpResponse response;
  Collected collected{&response, request.max_answer_bytes};
  // Both lists must live until curl_easy_perform returns, because libcurl uses them during the
  // transfer.
  const CurlList headers(request.headers);
  const CurlList pinned(request.pinned_addresses);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (pinned.get() != nullptr) curl_easy_setopt(curl, CURLOPT_RESOLVE, pinned.get());
  // Declared outside the if so that it lives through the transfer and its refusal can be read
  // afterwards.
  ConnectCheck check{&request.connect_check, {}};
  if (request.connect_check) {
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &check);
  }
  // Any other scheme in the URL fails instead of being tried.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Stops libcurl from using signals, which would not be safe in a threaded server.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // "*" turns off the proxy for every host, whatever the environment variables say.
  if (request.bypass_proxy) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.timeouts.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // A verb other than POST is set as a custom request while POSTFIELDS still supplies the body.
    if (request.method != "POST")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    // The explicit size sends the whole body even if it contains NUL bytes. request.body stays
    // alive for the call because request is held by reference.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    // Tested first, because hitting the cap also ends the transfer with a non-OK code.
    if (collected.too_large) {
      throw HttpTransferError(
          code, true,
          "the answer is larger than " + std::to_string(request.max_answer_bytes) + " bytes");
    }
    // refusal stays "" unless connect_check refused an address.
    throw HttpTransferError(code, false, curl_easy_strerror(code), check.refusal);
  }
  // Any HTTP status, 4xx and 5xx included, arrives here as a normal answer.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace varnel::core
