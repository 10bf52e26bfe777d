#pragma once
// Live figures read from a project's own database for the monitoring overview: server
// statistics as metrics, the users active now, statements slow on average (from the engine's
// statement statistics when they are on) and lock waits. Everything here is best effort: a
// missing extension, privilege or command leaves its part empty and never fails the overview.
#include <chrono>
#include <string_view>

#include "functions/operations/monitoring_state.hpp"
#include "providers/kind.hpp"
#include "providers/provider.hpp"

namespace varnel::functions::proxy {

LiveSample sample_database(providers::Provider& provider, providers::Kind kind,
                           const MonitoringOptions& options,
                           std::chrono::system_clock::time_point now);

}  // namespace varnel::functions::proxy
