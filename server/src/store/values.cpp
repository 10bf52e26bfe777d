/*
 * Parses and formats timestamp text in the canonical UTC form. parse_epoch_ms reads a date, an
 * optional time with fraction, and an optional zone, and turns them into milliseconds since the
 * epoch through days_from_civil. format_epoch_ms goes the other way through civil_from_days.
 * normalize_timestamp chains the two and adds a check on the year range. normalize_date validates
 * the text but answers its first ten characters.
 */
#include "store/values.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace varnel::store {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls last. Example 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, result
  // 4·146097+135080−719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // Adjusted so the division rounds down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of days_from_civil. Example z=0: doe=135080, yoe=369, doy=306, mp=10, d=1, m=1, year
// 369+1600+1 = 1970.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  // Indexed by m−1, so m must be 1..12; parse_epoch_ms checks the month range before calling.
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, int n, int& out) {
  if (pos + static_cast<std::size_t>(n) > s.size()) return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(n);
  out = v;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Milliseconds since the epoch of a timestamp text, see normalize_timestamp.
std::optional<std::int64_t> parse_epoch_ms(std::string_view text) {
  const std::string_view s = trim(text);
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0;
  // The year must be exactly four digits, followed by '-'.
  if (!digits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  if (!digits(s, pos, 2, month) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  if (!digits(s, pos, 2, day)) return std::nullopt;
  // The day is checked against the month's length, so "2023-02-29" is rejected while "2024-02-29"
  // is accepted.
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) {
    return std::nullopt;
  }
  int hour = 0, minute = 0, second = 0, millis = 0;
  std::int64_t offset_minutes = 0;
  // The time is optional; a bare date means midnight UTC.
  if (pos < s.size()) {
    const char sep = s[pos++];
    if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
    if (!digits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!digits(s, pos, 2, minute)) return std::nullopt;
    // Seconds are optional, and a fraction is read only after seconds.
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!digits(s, pos, 2, second)) return std::nullopt;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        int count = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          // Digits past the third are dropped, not rounded. ".5" has count 1, then is scaled to
          // 500.
          if (count < 3) millis = millis * 10 + (s[pos] - '0');
          ++count;
          ++pos;
        }
        if (count == 0) return std::nullopt;
        for (int i = count; i < 3; ++i) millis *= 10;
      }
    }
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (second == 60) second = 59;  // a leap second reads as the last one of the minute
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos < s.size()) {
      const char z = s[pos];
      // 'Z' is accepted only as the last character.
      if ((z == 'Z' || z == 'z') && pos + 1 == s.size()) {
        pos = s.size();
      } else if (z == '+' || z == '-') {
        ++pos;
        int oh = 0, om = 0;
        if (!digits(s, pos, 2, oh)) return std::nullopt;
        // Offset minutes are optional and the colon is too: "+03", "+0530" and "+05:30" all parse.
        if (pos < s.size()) {
          if (s[pos] == ':') ++pos;
          if (!digits(s, pos, 2, om)) return std::nullopt;
        }
        if (pos != s.size() || oh > 15 || om > 59) return std::nullopt;
        // Example "10:00+03:00": offset 180 minutes, so 180·60000 ms is subtracted, giving 07:00Z.
        offset_minutes = (z == '+' ? 1 : -1) * (oh * 60 + om);
      } else {
        return std::nullopt;
      }
    }
  }
  const std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  std::int64_t ms = days * 86400000 + (hour * 3600 + minute * 60 + second) * 1000LL + millis;
  ms -= offset_minutes * 60000;
  return ms;
}

std::string format_epoch_ms(std::int64_t ms) {
  // Division truncates toward zero, so a negative remainder moves back one day. ms = −1 gives days
  // −1 and rest 86399999, printed as 1969-12-31T23:59:59.999Z.
  std::int64_t days = ms / 86400000;
  std::int64_t rest = ms % 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  const Civil c = civil_from_days(days);
  const auto secs = static_cast<int>(rest / 1000);
  char buf[40];
  // %04lld pads to at least four digits; a wider year would print wider, which
  // normalize_timestamp's range check excludes.
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<long long>(c.year), c.month, c.day, secs / 3600, secs / 60 % 60,
                secs % 60, static_cast<int>(rest % 1000));
  return buf;
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point when) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  return format_epoch_ms(ms);
}

std::string now_timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

std::optional<std::string> normalize_timestamp(std::string_view text) {
  const auto ms = parse_epoch_ms(text);
  if (!ms) return std::nullopt;
  // Offsets can push a valid local time out of the four-digit year range.
  if (*ms < days_from_civil(1, 1, 1) * 86400000 || *ms >= days_from_civil(10000, 1, 1) * 86400000) {
    return std::nullopt;
  }
  return format_epoch_ms(*ms);
}

std::optional<std::string> normalize_date(std::string_view text) {
  const std::string_view s = trim(text);
  if (s.size() < 10) return std::nullopt;
  // A timestamp with a zone is taken at its own calendar date, as PostgreSQL's date cast does.
  if (!parse_epoch_ms(s.size() == 10 ? s : s.substr(0, 10))) return std::nullopt;
  if (s.size() > 10 && !parse_epoch_ms(s)) return std::nullopt;
  return std::string(s.substr(0, 10));
}

}  // namespace varnel::store
