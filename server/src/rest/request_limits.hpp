#pragma once
// How many table requests one caller may send per minute: reads and writes apart, and writes
// without a session much lower (only feedback accepts them, and nobody can be held to account
// for them). The server owns one set; a caller is the signed-in user, else the client address.
#include <chrono>
#include <optional>
#include <string>

#include "core/settings.hpp"
#include "http/message.hpp"
#include "http/rate_limiter.hpp"

namespace varnel::rest {

class RequestLimits {
 public:
  explicit RequestLimits(const core::Settings& settings);
  RequestLimits(int reads, int writes, int anonymous_writes,
                std::chrono::seconds window = std::chrono::minutes(1));

  // Counts the request; when it is over its limit, how long the caller should wait.
  std::optional<std::chrono::seconds> refuse(const http::Request& request);

 private:
  http::RateLimiter reads_;
  http::RateLimiter writes_;
  http::RateLimiter anonymous_writes_;
};

}  // namespace varnel::rest
