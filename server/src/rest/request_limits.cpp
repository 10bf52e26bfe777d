/*
 * Sends each table request to one of three rate limiters (reads, signed-in writes, anonymous
 * writes), counting per user id or per client address, and reports how long to wait when the
 * chosen limiter refuses it.
 */
#include "rest/request_limits.hpp"

#include <algorithm>

namespace varnel::rest {

RequestLimits::RequestLimits(const core::Settings& settings)
    : RequestLimits(settings.rest_reads_per_minute, settings.rest_writes_per_minute,
                    settings.rest_anonymous_writes_per_minute) {}

RequestLimits::RequestLimits(int reads, int writes, int anonymous_writes,
                             std::chrono::seconds window)
    : reads_(reads, window), writes_(writes, window), anonymous_writes_(anonymous_writes, window) {}

std::optional<std::chrono::seconds> RequestLimits::refuse(const http::Request& request) {
  const bool read = request.method == "GET" || request.method == "HEAD";
  const bool signed_in = request.caller.signed_in();
  const std::string key =
      signed_in ? "user:" + request.caller.user_id : "client:" + request.client_address;
  http::RateLimiter& limiter = read ? reads_ : signed_in ? writes_ : anonymous_writes_;
  if (limiter.allow(key)) return std::nullopt;
  // Retry-After is never below one second, even when the limiter reports less.
  return std::max(std::chrono::seconds(1), limiter.retry_after(key));
}

}  // namespace varnel::rest
