#pragma once
// Text forms shared by both dialects. Timestamps are stored and answered as UTC ISO 8601 with
// milliseconds ("2026-12-15T06:20:39.123Z"): SQLite keeps them as TEXT in exactly this form (so
// text order is time order) and the PostgreSQL store turns `timestamptz` cells into it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::store {

// "YYYY-MM-DDTHH:MM:SS.mmmZ" for a point in time.
std::string format_timestamp(std::chrono::system_clock::time_point when);
std::string now_timestamp();

// Reads ISO 8601 / PostgreSQL timestamp text ("2024-05-01", "2024-05-01T10:00", "2024-05-01
// 10:00:00.5+03", "…Z", "…+05:30") and answers it in the canonical UTC form above. Text
// without a zone is taken as UTC. std::nullopt when the text is not a valid timestamp.
std::optional<std::string> normalize_timestamp(std::string_view text);

// "YYYY-MM-DD" of a date, or of the date part of a timestamp text; std::nullopt when invalid.
std::optional<std::string> normalize_date(std::string_view text);

}  // namespace varnel::store
