#pragma once
// Grades one health measurement: connection usage against the limit and the database size.
// The interface grades the same way; both follow server/tests/fixtures/health_grading_cases.json.
// Reasons are stable codes for programs; warnings are the texts people read, worded per screen.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

namespace varnel::functions::health {

enum class Wording { overview, detail };

struct HealthGrade {
  std::string status;  // healthy, warning or critical
  std::vector<std::string> warnings;
  // connections_at_max, connections_high, db_size_high, measurement_error
  std::vector<std::string> reasons;
};

// A member as a number: numbers as they are, numeric text converted; none otherwise.
std::optional<double> measured_number(const boost::json::value* value);

HealthGrade grade_measurement(const boost::json::object& measurement, Wording wording);

}  // namespace varnel::functions::health
