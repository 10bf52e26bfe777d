#pragma once
// `upload-onboarding-docs`: the last onboarding step. Records the acceptances, the display
// name, the workspace name and the base currency in the caller's profile, marks onboarding
// complete, and stores the two acknowledgement documents (terms, beta warning) with a signed
// link to each in `user_resources`. Running it again (a reload of the step) replaces them.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "functions/accounts/account_common.hpp"
#include "functions/registry.hpp"

namespace varnel::functions {

struct OnboardingOptions {
  // How long the stored document links stay valid.
  std::chrono::seconds link_ttl{std::chrono::hours(24 * 365)};
  account::Clock clock;
};

boost::json::value upload_onboarding_docs(Context& context, const boost::json::object& body,
                                          const OnboardingOptions& options = {});

// "2026-04-15T10:11:12.345Z" (fraction optional, "Z" or "+00:00") → ms since the epoch.
std::optional<std::int64_t> parse_utc_time(std::string_view text);

}  // namespace varnel::functions
