/*
 * Converts system-clock times to milliseconds since the epoch and to ISO 8601 UTC text with three
 * fractional digits, via gmtime_r on whole seconds.
 */
#include "core/time_text.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace varnel::core {

std::int64_t epoch_ms(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string iso_utc_ms(std::chrono::system_clock::time_point time) {
  const std::int64_t ms = epoch_ms(time);
  // Floor division, so times before 1970 keep a non-negative millisecond part.
  std::int64_t seconds = ms / 1000;
  std::int64_t millis = ms % 1000;
  // Example: -1 ms gives seconds 0 and millis -1, corrected to -1 s and 999 ms, printed as
  // 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis));
  return buffer;
}

}  // namespace varnel::core
