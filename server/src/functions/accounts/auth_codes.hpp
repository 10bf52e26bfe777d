#pragma once
// `send-auth-otp` and `verify-auth-otp`: the six-digit code that proves a sign-up address
// before the account exists. A verified code leaves an "e-mail proven" mark that the next
// POST /auth/v1/signup of that address consumes (and only then answers with a session).
#include <boost/json.hpp>
#include <chrono>
#include <memory>

#include "functions/accounts/account_common.hpp"
#include "functions/registry.hpp"
#include "http/rate_limiter.hpp"

namespace varnel::functions {

struct AuthCodeOptions {
  std::chrono::seconds code_ttl{10 * 60};
  std::chrono::seconds proof_ttl{30 * 60};
  int max_attempts = 5;
  // Sending: one code a minute and five an hour per address, and a bound per client address.
  int sends_per_address_minute = 1;
  int sends_per_address_hour = 5;
  int sends_per_client_hour = 30;
  // Checking: per client address, on top of the attempts each code allows.
  int checks_per_client_5min = 30;
  account::Clock clock;
};

class AuthCodes {
 public:
  explicit AuthCodes(AuthCodeOptions options = {});

  // {success:true}; 409 for an address that already has an account, 429 over the limits.
  boost::json::value send(Context& context, const boost::json::object& body);
  // {success:true}, or {success:false, error} for a wrong, expired, used or exhausted code.
  boost::json::value verify(Context& context, const boost::json::object& body);

 private:
  AuthCodeOptions options_;
  http::RateLimiter per_address_minute_;
  http::RateLimiter per_address_hour_;
  http::RateLimiter per_client_send_;
  http::RateLimiter per_client_check_;
};

}  // namespace varnel::functions
