#pragma once
// Times as the store writes them: ISO 8601 in UTC with milliseconds ("2026-01-31T09:05:00.250Z"),
// which sorts as text in SQLite and parses as timestamptz in PostgreSQL.
#include <chrono>
#include <cstdint>
#include <string>

namespace varnel::core {

std::string iso_utc_ms(std::chrono::system_clock::time_point time);

// Milliseconds since the Unix epoch.
std::int64_t epoch_ms(std::chrono::system_clock::time_point time);

}  // namespace varnel::core
