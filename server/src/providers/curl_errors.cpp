#include "providers/curl_errors.hpp"

namespace varnel::providers {

ProviderError curl_transport_error(CURLcode code, const std::string& host) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {ErrorKind::unknown_host, "Unknown host \"" + host + "\": the name does not resolve."};
    case CURLE_COULDNT_CONNECT:
      return {ErrorKind::refused, connection_refused_text(host)};
    case CURLE_OPERATION_TIMEDOUT:
      return {ErrorKind::timeout, "Timed out talking to " + host + "."};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return {ErrorKind::tls, "The TLS connection to " + host + " failed."};
    default:
      return {ErrorKind::unavailable, "Could not reach " + host + ": " + curl_easy_strerror(code)};
  }
}

}  // namespace varnel::providers
