#pragma once
// What the server functions keep between calls: connection pools to users' databases, request
// limits and the schema syncs in progress. The server owns one and hands it to every call, so
// two servers in one process (or two tests) never share a pool or a limit; a test builds its own
// from settings alone. New long-lived pieces of the functions belong here too.
#include <chrono>

#include "core/settings.hpp"
#include "functions/accounts/auth_codes.hpp"
#include "functions/explorer/schema_sync_flights.hpp"
#include "functions/health/measurement_cache.hpp"
#include "functions/operations/monitoring_state.hpp"
#include "functions/operations/search_runs.hpp"
#include "http/rate_limiter.hpp"
#include "providers/provider_hub.hpp"

namespace varnel::jobs {
class Scheduler;
}

namespace varnel::functions {

struct Runtime {
  explicit Runtime(const core::Settings& settings, AuthCodeOptions auth_code_options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Pools per project, with the server's statement time limit and network policy.
  providers::ProviderHub providers;
  proxy::SchemaSyncFlights schema_syncs;
  AuthCodes auth_codes;
  proxy::MonitoringState monitoring;
  health::MeasurementCache health_measurements;
  proxy::SearchRuns searches;  // the running cross-database search of each user

  // Each of these calls sends a mail: bound how many one account can trigger.
  http::RateLimiter welcome_mails{5, std::chrono::hours(1)};
  http::RateLimiter admin_notices{1, std::chrono::hours(1)};  // one per onboarding
  http::RateLimiter project_notices{60, std::chrono::hours(1)};

  // The server's background work (jobs/scheduler.hpp), set by the server once it runs; actions
  // that hand work to it answer 503 without one.
  jobs::Scheduler* scheduler = nullptr;
};

// The provider settings a server's functions use: its own address is off limits to user
// projects, and statements get the configured time.
providers::ProviderSettings provider_settings(const core::Settings& settings);

}  // namespace varnel::functions
