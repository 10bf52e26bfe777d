/*
 * Grades one health measurement. measured_number reads a figure given as a number or as numeric
 * text. grade_measurement uses it to check active connections against the limit and the database
 * size, and also checks for a reported error. Each finding raises the status from healthy to
 * warning or critical and adds a warning text plus a machine-readable reason. Wording changes only
 * the warning texts.
 */
#include "functions/health/health_grading.hpp"

#include <cmath>
#include <cstdlib>

namespace varnel::functions::health {
namespace {

constexpr double kHighRatio = 0.8;
constexpr double kSizeWarningMb = 400;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Text is trimmed of spaces, tabs and newlines and must parse in full. " 42 " gives 42, while
// "42abc", a blank string and "inf" give nothing.
std::optional<double> measured_number(const boost::json::value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_int64()) return static_cast<double>(value->get_int64());
  if (value->is_uint64()) return static_cast<double>(value->get_uint64());
  if (value->is_double()) return value->get_double();
  if (!value->is_string()) return std::nullopt;
  std::string text(value->get_string());
  while (!text.empty() && is_space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  if (start == text.size()) return std::nullopt;
  char* end = nullptr;
  const double n = std::strtod(text.c_str() + start, &end);
  if (end != text.c_str() + text.size() || !std::isfinite(n)) return std::nullopt;
  return n;
}

HealthGrade grade_measurement(const boost::json::object& measurement, Wording wording) {
  const bool overview = wording == Wording::overview;
  HealthGrade grade{"healthy", {}, {}};

  const auto active = measured_number(measurement.if_contains("active_connections"));
  const auto limit = measured_number(measurement.if_contains("max_connections"));
  // No connections at all (or an unknown count) says nothing about the limit.
  if (limit && *limit > 0 && active && *active != 0) {
    // Example: 85 active of 100 gives 0.85, a warning reading 85%. 100 or more of 100 is critical.
    const double ratio = *active / *limit;
    if (ratio >= 1) {
      grade.status = "critical";
      grade.warnings.push_back(overview ? "Connections at maximum capacity"
                                        : "Connections at maximum");
      grade.reasons.push_back("connections_at_max");
    } else if (ratio >= kHighRatio) {
      grade.status = "warning";
      const auto percent = static_cast<long long>(std::floor(ratio * 100 + 0.5));
      grade.warnings.push_back("High connection usage: " + std::to_string(percent) + "%");
      grade.reasons.push_back("connections_high");
    }
  }

  if (const auto size = measured_number(measurement.if_contains("db_size_mb"));
      size && *size > kSizeWarningMb) {
    // A size warning never lowers a critical status.
    if (grade.status != "critical") grade.status = "warning";
    grade.warnings.push_back(overview ? "Database size approaching 500MB threshold"
                                      : "DB size approaching 500MB");
    grade.reasons.push_back("db_size_high");
  }

  // A partial measurement is shown as a warning whatever else it found, so the reader looks
  // at the error before trusting the figures.
  if (const auto* error = measurement.if_contains("error");
      error && error->is_string() && !error->get_string().empty()) {
    grade.status = "warning";
    grade.warnings.emplace_back(error->get_string());
    grade.reasons.push_back("measurement_error");
  }
  return grade;
}

}  // namespace varnel::functions::health
