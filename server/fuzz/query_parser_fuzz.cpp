// libFuzzer target: any query string through the parser and the SQL builder of every table, in
// both dialects. The only acceptable failure is the protocol's own error (RestError); anything
// else thrown, and any crash or sanitizer report, is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rest/errors.hpp"
#include "rest/query.hpp"
#include "rest/registry.hpp"
#include "rest/sql.hpp"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  rest::Query query;
  try {
    query = rest::parse_query(input);
  } catch (const rest::RestError&) {
    return 0;
  }
  const rest::Registry& registry = rest::Registry::app();
  // A few tables with different rule shapes are enough to reach every builder path.
  for (const char* name : {"projects", "notifications", "agent_runs", "deleted_records_archive"}) {
    const rest::Table* table = registry.find(name);
    for (auto dialect : {store::Dialect::sqlite, store::Dialect::postgres}) {
      for (const char* caller : {"", "7c9e6679-7425-40de-944b-e07fc1f90ae7"}) {
        rest::SelectSpec spec;
        spec.select = &query.select;
        spec.filters = &query.filters;
        spec.order = &query.order;
        spec.limit = query.limit;
        spec.offset = query.offset;
        spec.count = true;
        try {
          const rest::SelectPlan plan = rest::build_select(registry, *table, spec, dialect, caller);
          // Every placeholder names a parameter that exists.
          std::size_t highest = 0;
          for (std::size_t i = 0; i + 1 < plan.sql.size(); ++i) {
            if (plan.sql[i] != '$') continue;
            std::size_t n = 0;
            for (std::size_t j = i + 1; j < plan.sql.size() && plan.sql[j] >= '0' && plan.sql[j] <= '9'; ++j) {
              n = n * 10 + static_cast<std::size_t>(plan.sql[j] - '0');
            }
            highest = n > highest ? n : highest;
          }
          if (highest > plan.params.size()) __builtin_trap();
        } catch (const rest::RestError&) {
        }
      }
    }
  }
  return 0;
}
