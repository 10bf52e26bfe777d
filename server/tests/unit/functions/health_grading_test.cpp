// The server's grader against the shared case file that the interface's grader reads too.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "functions/health/health_grading.hpp"

namespace varnel::functions::health {
namespace {

namespace json = boost::json;

json::object case_file() {
  // A missing file reads as empty text, which json::parse rejects with an exception.
  std::ifstream in(std::string(VARNEL_TEST_FIXTURES_DIR) + "/health_grading_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str()).as_object();
}

std::vector<std::string> texts(const json::value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.as_array()) out.emplace_back(v.as_string());
  return out;
}

TEST(HealthGrading, GradesEveryCaseOfTheSharedFile) {
  const json::object file = case_file();
  const auto& cases = file.at("cases").as_array();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& item : cases) {
    const auto& c = item.as_object();
    SCOPED_TRACE(std::string(c.at("name").as_string()));
    const auto& measurement = c.at("measurement").as_object();
    // Each case is graded in both wordings. Status and reasons must match the same entries either
    // way, while warnings are looked up under the wording's key.
    for (const auto& [wording, key] :
         {std::pair{Wording::overview, "overview"}, std::pair{Wording::detail, "detail"}}) {
      const HealthGrade grade = grade_measurement(measurement, wording);
      EXPECT_EQ(grade.status, c.at("status").as_string()) << key;
      EXPECT_EQ(grade.warnings, texts(c.at("warnings").at(key))) << key;
      EXPECT_EQ(grade.reasons, texts(c.at("reasons"))) << key;
    }
  }
}

TEST(HealthGrading, ReadsNumbersOnlyFromNumbersAndNumericText) {
  // Numbers count as they are, and text counts only when all of it, spaces trimmed, is a finite
  // number. Empty text, null, booleans and inf give nothing.
  const struct {
    json::value value;
    std::optional<double> expected;
  } cases[] = {{json::value(12), 12.0},           {json::value(2.5), 2.5},
               {json::value(" 7.5 "), 7.5},       {json::value("12abc"), std::nullopt},
               {json::value(""), std::nullopt},   {json::value(nullptr), std::nullopt},
               {json::value(true), std::nullopt}, {json::value("inf"), std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(measured_number(&c.value), c.expected) << json::serialize(c.value);
  }
  // A missing value, passed as a null pointer, also gives nothing.
  EXPECT_EQ(measured_number(nullptr), std::nullopt);
}

}  // namespace
}  // namespace varnel::functions::health
