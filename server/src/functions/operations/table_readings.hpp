#pragma once
// Reads the change signals of every table of a project's database, the cheapest way each kind
// offers (see change_detection.hpp). These reads are housekeeping: they never reach the query
// log. Failures are thrown as providers::ProviderError.
#include <vector>

#include "functions/operations/change_detection.hpp"
#include "providers/kind.hpp"
#include "providers/provider.hpp"

namespace varnel::functions::notify {

// MySQL tables estimated at this many rows or more are not counted (a full COUNT(*) each
// minute would cost more than the notification is worth).
inline constexpr std::int64_t kMaxCountedRows = 100'000;

std::vector<TableReading> read_tables(providers::Provider& provider, providers::Kind kind);

}  // namespace varnel::functions::notify
