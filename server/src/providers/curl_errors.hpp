#pragma once
// Readable errors for transfers that never got an HTTP answer (name, connection, time, TLS),
// shared by the providers that reach their platform over HTTPS.
#include <curl/curl.h>

#include <string>

#include "providers/errors.hpp"

namespace varnel::providers {

ProviderError curl_transport_error(CURLcode code, const std::string& host);

}  // namespace varnel::providers
