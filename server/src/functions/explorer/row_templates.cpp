// Row templates for the insert-row dialog: a typical row, the required columns only, boundary
// values and a generated sample, from the table's columns and the rows it already holds. Columns
// with nothing observed get realistic values from their names and types. With an AI engine
// that asks a model, the model may word the templates; its answer is filtered to the table's
// columns, and any failure keeps the built-in answer.
#include "functions/explorer/row_templates.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "ai/engine.hpp"
#include "core/api_error.hpp"

namespace varnel::functions {
namespace rowgen {
namespace {

namespace json = boost::json;
using core::ApiError;

// At most this many sample rows from the request are kept; later ones are still checked for shape
// but dropped.
constexpr std::size_t kMaxSampleRows = 5;
// Requests listing more columns than this are refused with a 400 before any column is parsed.
constexpr std::size_t kMaxColumns = 500;

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach std::tolower as
// negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Mixes each byte into h by xor and then multiply. Passing an earlier hash as h chains inputs,
// which rng_for uses to fold seed, table and column into one state.
std::uint64_t fnv1a(std::string_view text, std::uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// splitmix64: small, fast and the same on every platform.
struct Rng {
  // Advanced by a fixed step on every next(), so a generator's sequence depends only on its
  // starting state.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Maps a draw into [0, n) by remainder; n of 0 gives 0 without drawing, so the sequence is not
  // advanced.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
  // Draws an index within the array's compile-time length, e.g. one of the 12 names of kFirst.
  template <std::size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[below(N)];
  }
};

// Each (seed, table, column, variant) gets its own reproducible stream: the table hash starts from
// seed*31 + variant + 1, and the column hash starts from that. Callers use distinct variants (0
// typical, 1 boundary, 3 generated, 7 fresh UUID, 0–15 for retries) so the templates differ while
// repeating for the same request.
Rng rng_for(std::uint64_t seed, const std::string& table, const std::string& column,
            std::uint64_t variant) {
  return Rng{fnv1a(column, fnv1a(table, seed * 31 + variant + 1))};
}

// Word pools drawn by Rng::pick; changing an entry or its position changes the values generated
// for a given seed.
const char* const kFirst[] = {"Amara",  "Liam",  "Sofia",  "Noah",  "Priya", "Mateo",
                              "Ingrid", "Kenji", "Zanele", "Lucas", "Elena", "Omar"};
const char* const kLast[] = {"Okafor",   "Lindqvist", "Patel",  "Moreno", "Nakamura", "Dubois",
                             "Kowalski", "Haddad",    "Mensah", "Novak",  "Fischer",  "Reyes"};
const char* const kStreets[] = {"Maple", "Harbor", "Cedar", "Station", "Willow", "Market", "Park"};
const char* const kCities[] = {"Lisbon", "Nairobi", "Toronto", "Osaka", "Denver", "Lyon", "Perth"};
const char* const kCountries[] = {"Portugal",      "Kenya",  "Canada",   "Japan",
                                  "United States", "France", "Australia"};
const char* const kStates[] = {"CA", "NY", "TX", "WA", "IL", "CO", "MA"};
const char* const kAdjectives[] = {"Quarterly", "Compact",  "Premium", "Everyday",
                                   "Classic",   "Portable", "Annual"};
const char* const kNouns[] = {"Report", "Backpack", "Subscription", "Notebook",
                              "Lamp",   "Workshop", "Bundle"};
const char* const kSentences[] = {"Arrived on time and works as described.",
                                  "Follow-up scheduled with the customer next week.",
                                  "Updated after the latest inventory count.",
                                  "Created during onboarding; review before publishing.",
                                  "Customer asked for a gift wrap and a printed receipt."};
const char* const kStatuses[] = {"active", "pending", "completed"};
const char* const kWords[] = {"alpha", "bravo", "delta", "echo", "harbor", "summit", "orbit"};

// Formats in UTC via gmtime_r as YYYY-MM-DDTHH:MM:SSZ, 20 characters, which fits the buffer.
std::string iso_time(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Cuts the ISO text by column type. "date" keeps the first 10 characters. A type starting with
// "time" but without "timestamp", such as "time with time zone", keeps the 8 characters of the
// clock time. Anything else, such as "timestamptz" or "datetime", keeps the whole stamp.
std::string date_value(const ColumnSpec& c, std::chrono::system_clock::time_point t) {
  const std::string type = lower(c.data_type);
  std::string iso = iso_time(t);
  if (type == "date") return iso.substr(0, 10);
  if (type.rfind("time", 0) == 0 && !has(type, "timestamp")) return iso.substr(11, 8);
  return iso;
}

// Two 64-bit draws supply the 16 bytes, each taken low byte first.
std::string uuid_from(Rng& rng) {
  static constexpr char hex[] = "0123456789abcdef";
  std::uint64_t a = rng.next(), b = rng.next();
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(a >> (8 * i));
    bytes[8 + i] = static_cast<unsigned char>(b >> (8 * i));
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, so the text has the layout
  // of a version-4 UUID.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[bytes[i] >> 4]);
    out.push_back(hex[bytes[i] & 15]);
  }
  return out;
}

// A substring test, so "int", "bigint", "integer" and "smallint" all count as whole numbers.
bool integer_type(const ColumnSpec& c) {
  const std::string t = lower(c.data_type);
  return has(t, "int") || t == "bit" || t == "serial";
}

// Allowed values from a CHECK (… IN ('a','b')) or an ARRAY['a'::text, …] in `extra`.
std::vector<std::string> listed_values(const std::string& extra) {
  // Markers are searched in a lowercased copy and values are read from the original. Both have the
  // same length, so offsets line up and values keep their case.
  const std::string low = lower(extra);
  std::size_t at = low.find(" in (");
  if (at == std::string::npos) at = low.find("array[");
  if (at == std::string::npos) return {};
  std::vector<std::string> out;
  // The list ends at the first ")" or "]" after the marker, and quotes past it are ignored.
  // Example: "CHECK (status IN ('new','it''s'))" gives "new" and "it's".
  const std::size_t end = extra.find_first_of(")]", at + 5);
  for (std::size_t i = at; i < extra.size() && i < end;) {
    const std::size_t open = extra.find('\'', i);
    if (open == std::string::npos || open > end) break;
    std::string value;
    std::size_t j = open + 1;
    for (; j < extra.size(); ++j) {
      if (extra[j] == '\'') {
        // A doubled quote inside a value stands for one quote, as in SQL literals.
        if (j + 1 < extra.size() && extra[j + 1] == '\'') {
          value.push_back('\'');
          ++j;
          continue;
        }
        break;
      }
      value.push_back(extra[j]);
    }
    out.push_back(value);
    i = j + 1;
  }
  return out;
}

// Treated as a foreign key when the extra text mentions "references" or the name ends in "_id"
// after at least one more character, e.g. "customer_id" but not "_id".
bool reference_like(const ColumnSpec& c) {
  const std::string n = lower(c.name);
  return has(lower(c.extra), "references") ||
         (n.size() > 3 && n.compare(n.size() - 3, 3, "_id") == 0);
}

// Only these exact names count as the row's own key; callers exempt them from the reference rules
// even when their extra text mentions references.
bool id_like(const ColumnSpec& c) {
  const std::string n = lower(c.name);
  return n == "id" || n == "uuid" || n == "_id";
}

// Strings give their raw text and other values their JSON text, so the string "1" and the number 1
// count as equal in the distinctness and frequency checks.
std::string text_of(const json::value& v) {
  return v.is_string() ? std::string(v.get_string()) : json::serialize(v);
}

// "ORD-1004" → "ORD-1005", "a9" → "a10", keeping leading zeros' width; none without digits.
std::optional<std::string> next_numbered(const std::string& text) {
  // Finds the last run of digits and keeps any text after it, so "v9b" becomes "v10b".
  std::size_t end = text.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  std::string digits = text.substr(start, end - start);
  // Adds one from the rightmost digit, turning 9s into 0s until a digit can grow, which keeps the
  // width: "0199" → "0200".
  int i = static_cast<int>(digits.size()) - 1;
  for (; i >= 0; --i) {
    if (digits[static_cast<std::size_t>(i)] == '9') {
      digits[static_cast<std::size_t>(i)] = '0';
    } else {
      ++digits[static_cast<std::size_t>(i)];
      break;
    }
  }
  // Every digit was 9, so a leading 1 widens the number: "999" → "1000".
  if (i < 0) digits.insert(digits.begin(), '1');
  return text.substr(0, start) + digits + text.substr(end);
}

// The non-null, non-empty values that one column holds across the observed rows, as collected by
// build_templates.
struct Observed {
  std::vector<json::value> values;  // non-null, in row order
  // Needs at least two values, so a column seen once is never treated as unique; values compare by
  // text_of.
  bool all_distinct() const {
    if (values.size() < 2) return false;
    std::set<std::string> seen;
    for (const auto& v : values) seen.insert(text_of(v));
    return seen.size() == values.size();
  }
  // Counts values by text and remembers where each first appeared; ties go to the earliest.
  // ["b","a","a","b"] gives "b", at index 0. Callers only ask when values is non-empty.
  json::value most_frequent() const {
    std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // text → (n, first index)
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto it = counts.try_emplace(text_of(values[i]), 0, i).first;
      ++it->second.first;
    }
    std::size_t best = 0, best_n = 0;
    for (const auto& [text, entry] : counts) {
      if (entry.first > best_n || (entry.first == best_n && entry.second < best)) {
        best_n = entry.first;
        best = entry.second;
      }
    }
    return values[best];
  }
  // Keeps numbers as they are, plus strings that parse fully as numbers. "12abc" is skipped
  // because stod stops early, and "abc" because stod throws.
  std::vector<double> numbers() const {
    std::vector<double> out;
    for (const auto& v : values) {
      if (v.is_number()) {
        out.push_back(v.to_number<double>());
      } else if (v.is_string()) {
        try {
          std::size_t used = 0;
          const std::string s(v.get_string());
          const double d = std::stod(s, &used);
          if (used == s.size()) out.push_back(d);
        } catch (const std::exception&) {
        }
      }
    }
    return out;
  }
};

// Whole-number columns round to the nearest integer, with halves away from zero (3.5 → 4); others
// round to two decimals (3.14159 → 3.14).
json::value number_value(double d, bool integer) {
  if (integer) return static_cast<std::int64_t>(std::llround(d));
  return std::round(d * 100.0) / 100.0;
}

// Produces a value not yet in a column whose observed values are all different. It reads the first
// value, so at least one must be present.
json::value unique_next(const ColumnSpec& c, const Observed& seen, const std::string& table,
                        std::uint64_t seed, std::chrono::system_clock::time_point now) {
  // Numbers go one past the largest seen: 7 and 12 give 13.
  if (c.expected_type == "number") {
    const auto nums = seen.numbers();
    if (!nums.empty())
      return number_value(*std::max_element(nums.begin(), nums.end()) + 1, integer_type(c));
  }
  // A uuid column gets a fresh synthesized UUID from variant 7, apart from the typical row's
  // variant 0.
  if (lower(c.data_type) == "uuid") return synthesize(c, table, seed, 7, now);
  if (c.expected_type == "string") {
    std::set<std::string> taken;
    for (const auto& v : seen.values) taken.insert(text_of(v));
    const std::string first = text_of(seen.values.front());
    if (auto at = first.find('@'); at != std::string::npos && has(lower(c.name), "mail")) {
      std::string local = first.substr(0, at);
      const std::string domain = first.substr(at);
      std::string candidate = local + "2" + domain;
      if (auto n = next_numbered(local)) candidate = *n + domain;
      while (taken.count(candidate))
        candidate = *next_numbered(candidate.substr(0, candidate.find('@'))) + domain;
      return json::value(candidate);
    }
    // The highest numbered value, one further: ORD-1004 → ORD-1005.
    std::optional<std::string> best;
    // The successor of each observed value is a candidate if it is not itself taken, and the
    // greatest by string order wins: "ORD-1004" and "ORD-1002" give "ORD-1005".
    for (const auto& t : taken) {
      if (auto n = next_numbered(t); n && !taken.count(*n) && (!best || *n > *best)) best = n;
    }
    if (best) return json::value(*best);
    // With no digits to count, up to 16 synthesized variants are tried for one not already seen.
    for (std::uint64_t variant = 0; variant < 16; ++variant) {
      json::value v = synthesize(c, table, seed, variant, now);
      if (!taken.count(text_of(v))) return v;
    }
  }
  // Other kinds, and strings whose tries all collide, fall back to variant 0.
  return synthesize(c, table, seed, 0, now);
}

// Returns the typical row's value for one column, or nothing to leave the column out. Branch order
// matters: references first, then unobserved columns, dates, unique columns, numbers, and finally
// the most frequent value.
std::optional<json::value> typical(const ColumnSpec& c, const Observed& seen,
                                   const std::string& table, std::uint64_t seed,
                                   std::chrono::system_clock::time_point now) {
  if (reference_like(c) && !id_like(c)) {
    // A reference must name an existing row: reuse one, or leave it to the database.
    if (seen.values.empty()) return std::nullopt;
    return seen.most_frequent();
  }
  if (seen.values.empty()) return synthesize(c, table, seed, 0, now);
  // Dates ignore observed values and use the current time, in the shape the column type asks for.
  if (c.expected_type == "date") return json::value(date_value(c, now));
  // A column whose values are all different looks like a key, so it gets a new value rather than a
  // copy that could clash. Booleans are excluded because two rows can hold both true and false.
  if (seen.all_distinct() && c.expected_type != "boolean")
    return unique_next(c, seen, table, seed, now);
  if (c.expected_type == "number") {
    auto nums = seen.numbers();
    if (!nums.empty()) {
      std::sort(nums.begin(), nums.end());
      const std::size_t n = nums.size();
      // Median of the sorted numbers: 1, 3, 4, 10 gives (3 + 4) / 2 = 3.5, which number_value
      // rounds to 4 for an integer column.
      const double median = n % 2 ? nums[n / 2] : (nums[n / 2 - 1] + nums[n / 2]) / 2;
      return number_value(median, integer_type(c));
    }
  }
  return seen.most_frequent();
}

// Returns the boundary row's value for one column, or nothing to leave it out.
std::optional<json::value> boundary(const ColumnSpec& c, const Observed& seen,
                                    const std::string& table, std::uint64_t seed,
                                    std::chrono::system_clock::time_point now) {
  // Optional columns are set to null, the emptiest value they take.
  if (!c.required) return json::value(nullptr);
  if (reference_like(c) && !id_like(c)) {
    if (seen.values.empty()) return std::nullopt;
    // A reference reuses the first observed value, so it names a row that exists.
    return seen.values.front();
  }
  if (seen.values.empty()) return synthesize(c, table, seed, 1, now);
  if (c.expected_type == "number") {
    const auto nums = seen.numbers();
    if (!nums.empty())
      return number_value(*std::min_element(nums.begin(), nums.end()), integer_type(c));
  }
  // Strings with repeats give the shortest observed text, and the first of equal length wins.
  // All-distinct strings get a new value instead, so a unique column is not duplicated.
  if (c.expected_type == "string" && !seen.all_distinct()) {
    const auto shortest = std::min_element(seen.values.begin(), seen.values.end(),
                                           [](const json::value& a, const json::value& b) {
                                             return text_of(a).size() < text_of(b).size();
                                           });
    return *shortest;
  }
  if (c.expected_type == "string") return unique_next(c, seen, table, seed, now);
  // Booleans, dates, JSON, arrays and numbers without parsable values fall back to the typical
  // choice.
  return typical(c, seen, table, seed, now);
}

}  // namespace

// Maps a type name to one of six kinds by substring, and the first match wins: "tinyint(1)" →
// number, "datetime" → date, "jsonb" → json, "text[]" → array, and anything unmatched → string.
std::string expected_type_of(const std::string& data_type) {
  const std::string t = lower(data_type);
  if (has(t, "bool") || t == "bit") return "boolean";
  if (has(t, "int") || has(t, "decimal") || has(t, "float") || has(t, "double") ||
      has(t, "numeric"))
    return "number";
  if (has(t, "date") || has(t, "time")) return "date";
  if (has(t, "json")) return "json";
  if (has(t, "[]") || has(t, "array")) return "array";
  return "string";
}

// Makes up one value, the same again for the same seed, table, column name and variant. Checks run
// in a fixed order and the first match wins: allowed listed values, UUIDs, the expected kind, and
// for text the column name. "username", for instance, is caught before the later "name" rule.
json::value synthesize(const ColumnSpec& c, const std::string& table, std::uint64_t seed,
                       std::uint64_t variant, std::chrono::system_clock::time_point now) {
  Rng rng = rng_for(seed, table, c.name, variant);
  const std::string n = lower(c.name);
  const std::string type = lower(c.data_type);
  // The two names and the number are drawn before any branch, so these first three draws of a
  // stream are the same whichever rule applies; number is 1–9000.
  const std::string first = rng.pick(kFirst), last = rng.pick(kLast);
  const std::uint64_t number = 1 + rng.below(9000);

  // Values listed by a CHECK or ARRAY in `extra` take precedence over every other rule.
  if (const auto listed = listed_values(c.extra); !listed.empty())
    return json::value(listed[rng.below(listed.size())]);
  // String-kind id columns get a UUID even when their type is not uuid.
  if (type == "uuid" || (id_like(c) && c.expected_type == "string"))
    return json::value(uuid_from(rng));
  if (c.expected_type == "boolean") {
    // Names that suggest a state get a fixed answer, e.g. "is_active" → true and "deleted" →
    // false; others are a coin toss.
    if (has(n, "active") || has(n, "enabled") || has(n, "verified") || has(n, "published"))
      return true;
    if (has(n, "deleted") || has(n, "archived") || has(n, "disabled")) return false;
    return rng.below(2) == 0;
  }
  if (c.expected_type == "date") {
    // Offsets run up to 364 days and 23 hours from now: forward for names with due, expire, until
    // or end, back otherwise.
    const auto back = std::chrono::hours(24 * static_cast<std::int64_t>(rng.below(365)) +
                                         static_cast<std::int64_t>(rng.below(24)));
    const bool future = has(n, "due") || has(n, "expire") || has(n, "until") || has(n, "end");
    return json::value(date_value(c, future ? now + back : now - back));
  }
  if (c.expected_type == "json") {
    return json::object{{"source", "sample"},
                        {"table", table},
                        {"tag", rng.pick(kWords)},
                        {"version", 1 + static_cast<std::int64_t>(rng.below(5))}};
  }
  if (c.expected_type == "array") {
    return json::array{rng.pick(kWords), rng.pick(kWords)};
  }
  if (c.expected_type == "number") {
    const bool whole = integer_type(c);
    if (has(n, "price") || has(n, "amount") || has(n, "total") || has(n, "cost") ||
        has(n, "balance") || has(n, "fee")) {
      // Amounts run from 4.99 to 499.98; integer columns truncate, so 12.34 becomes 12.
      const double cents = static_cast<double>(499 + rng.below(49500)) / 100.0;
      return whole ? json::value(static_cast<std::int64_t>(cents)) : json::value(cents);
    }
    // Ratings 1–5, percents 5–50 in steps of 5, ages 18–77 and years 2015–2025.
    if (has(n, "rating") || has(n, "stars")) return static_cast<std::int64_t>(1 + rng.below(5));
    if (has(n, "percent") || has(n, "discount"))
      return static_cast<std::int64_t>(5 + 5 * rng.below(10));
    if (has(n, "age")) return static_cast<std::int64_t>(18 + rng.below(60));
    if (has(n, "year")) return static_cast<std::int64_t>(2015 + rng.below(11));
    // Latitude runs from −90 to 89.99 and longitude from −180 to 179.99, rounded to two decimals.
    if (has(n, "lat")) return std::round((rng.below(18000) / 100.0 - 90) * 100) / 100;
    if (has(n, "lon") || has(n, "lng"))
      return std::round((rng.below(36000) / 100.0 - 180) * 100) / 100;
    // Generic numbers are 1–100, with .5 added for non-integer types; numeric id columns get eight
    // digits instead.
    const std::int64_t small = 1 + static_cast<std::int64_t>(rng.below(100));
    if (id_like(c)) return static_cast<std::int64_t>(10'000'000 + rng.below(90'000'000));
    return whole ? json::value(small) : json::value(static_cast<double>(small) + 0.5);
  }
  // Text, by what the name says it holds.
  const std::string handle = lower(first) + "." + lower(last);
  // Name rules match by substring unless compared with ==, so their order decides between
  // overlapping words. Addresses are first.last plus a number below 100 at example.com.
  if (has(n, "email") || has(n, "mail"))
    return json::value(handle + std::to_string(number % 100) + "@example.com");
  if (has(n, "phone") || has(n, "mobile") || n == "tel")
    return json::value("+1-555-01" + std::to_string(10 + rng.below(90)));
  if (has(n, "username") || n == "login" || n == "handle")
    return json::value(lower(first) + "_" + lower(last).substr(0, 3) +
                       std::to_string(number % 100));
  if (n == "first_name" || n == "firstname" || n == "given_name") return json::value(first);
  if (n == "last_name" || n == "lastname" || n == "surname" || n == "family_name")
    return json::value(last);
  if (has(n, "url") || has(n, "link") || has(n, "website"))
    return json::value("https://example.com/" + lower(table) + "/" + std::to_string(number));
  if (has(n, "avatar") || has(n, "image") || has(n, "photo") || has(n, "picture"))
    return json::value("https://example.com/images/" + std::to_string(number) + ".png");
  if (has(n, "street") || has(n, "address"))
    return json::value(std::to_string(number) + " " + rng.pick(kStreets) + " Street");
  if (has(n, "city") || has(n, "town")) return json::value(rng.pick(kCities));
  if (has(n, "country")) return json::value(rng.pick(kCountries));
  if (n == "state" || has(n, "province") || has(n, "region")) return json::value(rng.pick(kStates));
  // Postal codes span 10000 to 99998.
  if (has(n, "zip") || has(n, "postal") || has(n, "postcode"))
    return json::value(std::to_string(10000 + rng.below(89999)));
  if (has(n, "currency")) return json::value("USD");
  if (has(n, "color") || has(n, "colour")) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "#";
    for (int i = 0; i < 6; ++i) out.push_back(hex[rng.below(16)]);
    return json::value(out);
  }
  if (has(n, "status")) return json::value(rng.pick(kStatuses));
  if (has(n, "role")) return json::value(rng.below(3) == 0 ? "admin" : "member");
  if (has(n, "slug"))
    return json::value(lower(rng.pick(kAdjectives)) + "-" + lower(rng.pick(kNouns)) + "-" +
                       std::to_string(number));
  // Codes are the first three letters of the table, a hyphen and 1001–10000, e.g. "ord-1234" for
  // table "orders".
  if (has(n, "sku") || has(n, "code") || has(n, "number") || has(n, "reference"))
    return json::value(lower(table).substr(0, 3) + "-" + std::to_string(1000 + number));
  if (has(n, "ip")) return json::value("192.0.2." + std::to_string(1 + rng.below(254)));
  if (has(n, "title") || has(n, "subject") || has(n, "headline"))
    return json::value(std::string(rng.pick(kAdjectives)) + " " + rng.pick(kNouns));
  if (has(n, "description") || has(n, "notes") || has(n, "content") || has(n, "body") ||
      has(n, "comment") || has(n, "message") || has(n, "bio") || has(n, "summary"))
    return json::value(rng.pick(kSentences));
  if (has(n, "company") || has(n, "organization")) return json::value(std::string(last) + " & Co.");
  if (has(n, "name")) {
    if (has(n, "product") || has(n, "item"))
      return json::value(std::string(rng.pick(kAdjectives)) + " " + rng.pick(kNouns));
    return json::value(first + " " + last);
  }
  if (has(n, "password") || has(n, "hash") || has(n, "token") || has(n, "secret"))
    return json::value("replace-me-" + std::to_string(number));
  return json::value(std::string(rng.pick(kWords)) + "-" + std::to_string(number));
}

// Validates the body into a Request; each malformed part ends in a 400 naming the field.
Request parse_request(const json::object& body) {
  Request r;
  const auto* table = body.if_contains("tableName");
  if (table == nullptr || !table->is_string() || table->get_string().empty()) {
    throw ApiError(400, "tableName is required");
  }
  r.table = std::string(table->get_string());
  const auto* columns = body.if_contains("columns");
  if (columns == nullptr || !columns->is_array() || columns->get_array().empty()) {
    throw ApiError(400, "columns must be a non-empty list of column descriptions");
  }
  if (columns->get_array().size() > kMaxColumns) throw ApiError(400, "columns: too many columns");
  std::set<std::string> names;
  for (const auto& item : columns->get_array()) {
    if (!item.is_object()) throw ApiError(400, "columns: every entry must be an object");
    const auto& o = item.as_object();
    ColumnSpec c;
    auto text = [&](const char* key) {
      const auto* v = o.if_contains(key);
      if (v == nullptr || v->is_null()) return std::string();
      if (!v->is_string()) throw ApiError(400, std::string("columns: ") + key + " must be text");
      return std::string(v->get_string());
    };
    auto flag = [&](const char* key) {
      const auto* v = o.if_contains(key);
      if (v == nullptr || v->is_null()) return false;
      if (!v->is_bool())
        throw ApiError(400, std::string("columns: ") + key + " must be true or false");
      return v->get_bool();
    };
    c.name = text("name");
    if (c.name.empty()) throw ApiError(400, "columns: every column needs a name");
    // Column names must be unique, since every template keys its values by name.
    if (!names.insert(c.name).second)
      throw ApiError(400, "columns: " + c.name + " is listed twice");
    c.data_type = text("data_type");
    c.extra = text("extra");
    c.expected_type = text("expected_type");
    // An expected_type from the caller wins, and otherwise one is derived from data_type; either
    // way it must be one of the six kinds.
    if (c.expected_type.empty()) c.expected_type = expected_type_of(c.data_type);
    static const std::set<std::string> kTypes = {"boolean", "number", "date",
                                                 "json",    "array",  "string"};
    if (!kTypes.count(c.expected_type)) {
      throw ApiError(400, "columns: expected_type of " + c.name +
                              " must be boolean, number, date, json, array or string");
    }
    c.required = flag("required");
    c.is_managed = flag("is_managed");
    r.columns.push_back(std::move(c));
  }
  if (const auto* rows = body.if_contains("sampleRows"); rows && !rows->is_null()) {
    if (!rows->is_array()) throw ApiError(400, "sampleRows must be a list of rows");
    for (const auto& row : rows->get_array()) {
      if (!row.is_object()) throw ApiError(400, "sampleRows: every row must be an object");
      // Every row is checked for shape, but only the first five are kept.
      if (r.sample_rows.size() < kMaxSampleRows) r.sample_rows.push_back(row);
    }
  }
  // Without a seed, the table name's hash is used, so the same table yields the same templates on
  // every call.
  r.seed = fnv1a(r.table);
  if (const auto* seed = body.if_contains("seed"); seed && !seed->is_null()) {
    if (seed->is_int64()) {
      // A negative seed is cast to its unsigned bit pattern rather than rejected; non-integer JSON
      // numbers are refused.
      r.seed = static_cast<std::uint64_t>(seed->get_int64());
    } else if (seed->is_uint64()) {
      r.seed = seed->get_uint64();
    } else {
      throw ApiError(400, "seed must be a whole number");
    }
  }
  return r;
}

// Joins the request's sample rows with rows read from the table. A sample row is dropped when some
// table row holds every one of its keys with equal values (the table row may have more), so one
// row is not counted twice. Surviving samples come first, then all table rows. An empty sample
// object matches any object row.
json::array merge_observed(const json::array& sample_rows, json::array table_rows) {
  json::array out;
  for (const auto& sample : sample_rows) {
    if (!sample.is_object()) continue;
    const bool copy =
        std::any_of(table_rows.begin(), table_rows.end(), [&](const json::value& row) {
          if (!row.is_object()) return false;
          for (const auto& [k, v] : sample.as_object()) {
            const auto* cell = row.as_object().if_contains(k);
            if (cell == nullptr || *cell != v) return false;
          }
          return true;
        });
    if (!copy) out.push_back(sample);
  }
  for (auto& row : table_rows) out.push_back(std::move(row));
  return out;
}

json::array build_templates(const Request& request, const json::array& observed,
                            std::chrono::system_clock::time_point now) {
  std::map<std::string, Observed> seen;
  for (const auto& row : observed) {
    if (!row.is_object()) continue;
    for (const auto& c : request.columns) {
      const auto* v = row.as_object().if_contains(c.name);
      // Null and empty-string cells count as not observed, so a column blank everywhere is handled
      // like one in an empty table.
      if (v != nullptr && !v->is_null() && !(v->is_string() && v->get_string().empty()))
        seen[c.name].values.push_back(*v);
    }
  }
  const std::size_t n_rows = observed.size();
  // For 3 rows of "orders" this reads "3 existing rows of orders".
  const std::string basis = n_rows == 0 ? "the column names and types"
                                        : std::to_string(n_rows) + " existing row" +
                                              (n_rows == 1 ? "" : "s") + " of " + request.table;
  json::object typical_row, required_row, boundary_row, generated_row;
  for (const auto& c : request.columns) {
    // Managed columns are left out of every template.
    if (c.is_managed) continue;
    // Columns never observed get an empty entry here, which the helpers treat as no data.
    const Observed& o = seen[c.name];
    if (auto v = typical(c, o, request.table, request.seed, now)) {
      typical_row[c.name] = *v;
      // The required-only template reuses the typical value of each required column, so the two
      // agree.
      if (c.required) required_row[c.name] = *v;
    }
    if (auto v = boundary(c, o, request.table, request.seed, now)) boundary_row[c.name] = *v;
    // Reference columns are never made up: they take the last observed value, or are left out when
    // nothing was observed.
    if (!(reference_like(c) && !id_like(c))) {
      generated_row[c.name] = synthesize(c, request.table, request.seed, 3, now);
    } else if (!o.values.empty()) {
      generated_row[c.name] = o.values.back();
    }
  }
  json::array out;
  // Templates with no values, or with the same values as an earlier one, are skipped. When every
  // column is required, the required-only template equals the typical one and is dropped.
  auto add = [&](const char* label, std::string description, json::object values) {
    if (values.empty()) return;
    for (const auto& t : out) {
      if (t.as_object().at("values").as_object() == values) return;
    }
    out.push_back(json::object{
        {"label", label}, {"description", std::move(description)}, {"values", std::move(values)}});
  };
  add("AI: Typical row",
      "The most common values, medians and next free keys seen in " + basis + ".",
      std::move(typical_row));
  add("AI: Required only", "Only the required columns, filled like the typical row.",
      std::move(required_row));
  add("AI: Boundary values",
      "Smallest observed numbers, shortest observed texts and empty optional columns.",
      std::move(boundary_row));
  add("AI: Generated sample", "Realistic values made up from the column names and types.",
      std::move(generated_row));
  return out;
}

// The model's answer as templates, or nothing: a fenced or bare JSON object with `templates`,
// each value kept only for a column the dialog may fill.
json::array worded_templates(const ai::Engine& engine, const Request& request,
                             const json::array& built) {
  // Only columns the dialog may fill are described to the model, and the same set filters its
  // answer.
  json::array columns;
  std::set<std::string> allowed;
  for (const auto& c : request.columns) {
    if (c.is_managed) continue;
    allowed.insert(c.name);
    columns.push_back(json::object{{"name", c.name},
                                   {"data_type", c.data_type},
                                   {"required", c.required},
                                   {"extra", c.extra}});
  }
  ai::ChatRequest chat;
  chat.purpose = "ai-row-generator";
  chat.messages.push_back(
      {"user", "Write realistic sample rows for the database table \"" + request.table +
                   "\". Columns: " + json::serialize(columns) +
                   ". Existing rows: " + json::serialize(request.sample_rows) +
                   ". Draft templates: " + json::serialize(built) +
                   ". Answer only with JSON {\"templates\": [{\"label\", \"description\", "
                   "\"values\"}]}, values keyed by column name, at most 4 templates."});
  chat.draft = json::serialize(json::object{{"templates", built}});
  const ai::ChatReply reply = engine.complete(chat);
  // A reply not produced by a model gives an empty list, meaning no worded templates.
  if (!reply.from_model) return {};
  std::string text = reply.content;
  // The text is parsed from the line after the first fence up to the next fence. A fence with no
  // newline after it, or with no closing fence, leaves the text as it was.
  if (auto open = text.find("```"); open != std::string::npos) {
    const auto line = text.find('\n', open);
    const auto close = text.find("```", line == std::string::npos ? open + 3 : line);
    if (line != std::string::npos && close != std::string::npos)
      text = text.substr(line + 1, close - line - 1);
  }
  boost::system::error_code ec;
  // Parse errors come back through ec instead of an exception, so malformed model text yields an
  // empty list.
  json::value parsed = json::parse(text, ec);
  if (ec || !parsed.is_object()) return {};
  const auto* list = parsed.as_object().if_contains("templates");
  if (list == nullptr || !list->is_array()) return {};
  json::array out;
  for (const auto& t : list->as_array()) {
    if (!t.is_object()) continue;
    const auto* values = t.as_object().if_contains("values");
    if (values == nullptr || !values->is_object()) continue;
    json::object kept;
    for (const auto& [k, v] : values->as_object())
      if (allowed.count(std::string(k))) kept[k] = v;
    if (kept.empty()) continue;
    std::string label = "AI Template";
    if (const auto* l = t.as_object().if_contains("label"); l && l->is_string())
      label = l->get_string();
    // The "ai" test is a substring match on the lowercased label. "Retail order" is therefore kept
    // as it is, while "Typical row" becomes "AI: Typical row".
    if (lower(label).find("ai") == std::string::npos) label = "AI: " + label;
    std::string description = "Worded by the AI engine from the table's columns and rows.";
    if (const auto* d = t.as_object().if_contains("description"); d && d->is_string())
      description = d->get_string();
    out.push_back(json::object{{"label", label}, {"description", description}, {"values", kept}});
  }
  return out;
}

}  // namespace rowgen
}  // namespace varnel::functions
