#pragma once
// `google-auth-exchange`: trades the authorization code of a Google sign-in for a single-use
// sign-in token that POST /auth/v1/verify (type "magiclink") accepts once.
#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "functions/accounts/account_common.hpp"
#include "functions/registry.hpp"

namespace varnel::functions {

struct GoogleAuthOptions {
  std::chrono::seconds http_timeout{15};
  std::chrono::seconds token_ttl{5 * 60};  // the sign-in token handed to the client
  account::Clock clock;
};

// Sign-in is on when core::Settings has a Google client id and secret. The ID token comes straight
// from the token endpoint over TLS, so its claims are checked (issuer, audience, expiry,
// verified e-mail) without fetching Google's signing keys.
boost::json::value google_auth_exchange(Context& context, const boost::json::object& body,
                                        const GoogleAuthOptions& options = {});

}  // namespace varnel::functions
