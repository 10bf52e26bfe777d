#pragma once
// What the PostgreSQL and MySQL providers share: bound parameters, catalogue refusals, the
// stable order of a page and the shape of the SQL console's answer.
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "providers/errors.hpp"
#include "providers/provider.hpp"
#include "providers/row_rules.hpp"

namespace varnel::providers {

using Clock = std::chrono::steady_clock;

// The bound values of one statement, as text; nullopt binds NULL.
using Params = std::vector<std::optional<std::string>>;

// Refusals shared by the catalogue lookups and the writes.
void require_table_name(std::string_view name);
void require_match(const boost::json::object& match);
ProviderError table_not_found(std::string_view table);
ProviderError column_not_found(std::string_view column, std::string_view table);
ProviderError nothing_to_update();

// The column `name` of a table read from the catalogue (any type with `name` and `columns`
// whose entries carry `info.name`).
template <typename Table>
const auto& require_column(const Table& table, std::string_view name) {
  for (const auto& c : table.columns) {
    if (c.info.name == name) return c;
  }
  throw column_not_found(name, table.name);
}

// The columns a search looks in: the ones the request names (each must exist), else all.
template <typename Table>
auto search_targets(const Table& table, const RowsRequest& request) {
  using Column = std::remove_cv_t<std::remove_reference_t<decltype(table.columns.front())>>;
  std::vector<const Column*> targets;
  if (!request.search_columns.empty()) {
    for (const auto& name : request.search_columns) {
      targets.push_back(&require_column(table, name));
    }
  } else {
    for (const auto& col : table.columns) targets.push_back(&col);
  }
  return targets;
}

// " ORDER BY a, b", or nothing for no terms.
std::string order_by_clause(const std::vector<std::string>& terms);

// Milliseconds since construction, for `execution_time_ms`.
class Stopwatch {
 public:
  std::int64_t elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  }

 private:
  Clock::time_point started_ = Clock::now();
};

// One statement's result in the SQL console.
boost::json::object statement_result(std::string_view command, std::int64_t row_count,
                                     boost::json::array fields, boost::json::array rows,
                                     bool truncated);

// The console's answer to a script that ran through: the last statement's result (an empty
// one for a script without statements), with every result under `results` when there were
// several.
boost::json::object script_answer(boost::json::array results, std::int64_t elapsed_ms);

}  // namespace varnel::providers
