/*
 * Builds the refusals, the ORDER BY text and the console answers that the SQL providers share.
 * Each function stands alone and keeps no state.
 */
#include "providers/sql_common.hpp"

#include <algorithm>

namespace varnel::providers {

void require_table_name(std::string_view name) {
  if (name.empty()) throw ProviderError(ErrorKind::invalid_request, "A table name is required.");
}

void require_match(const boost::json::object& match) {
  if (match.empty()) {
    throw ProviderError(ErrorKind::invalid_request, "Name the row to change: no key was given.");
  }
}

ProviderError table_not_found(std::string_view table) {
  return ProviderError(ErrorKind::not_found, "Table not found: " + std::string(table));
}

ProviderError column_not_found(std::string_view column, std::string_view table) {
  return ProviderError(ErrorKind::not_found, "Column not found: " + std::string(column) +
                                                 " (table " + std::string(table) + ")");
}

ProviderError nothing_to_update() {
  return ProviderError(ErrorKind::invalid_request,
                       "Nothing to update: no writable column was given.");
}

std::string order_by_clause(const std::vector<std::string>& terms) {
  // Terms go in as given, without quoting. {"a DESC", "b"} gives " ORDER BY a DESC, b", and the
  // leading space lets the clause be appended directly.
  if (terms.empty()) return {};
  std::string out = " ORDER BY ";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out += ", ";
    out += terms[i];
  }
  return out;
}

boost::json::object statement_result(std::string_view command, std::int64_t row_count,
                                     boost::json::array fields, boost::json::array rows,
                                     bool truncated) {
  return {{"command", command},
          {"row_count", row_count},
          {"rows", std::move(rows)},
          {"fields", std::move(fields)},
          {"truncated", truncated}};
}

boost::json::object script_answer(boost::json::array results, std::int64_t elapsed_ms) {
  // The last result is copied and gets success and execution_time_ms added. A one-statement script
  // therefore answers with that statement's fields at the top level.
  boost::json::object answer =
      results.empty() ? statement_result("", 0, {}, {}, false) : results.back().as_object();
  answer["success"] = true;
  answer["execution_time_ms"] = elapsed_ms;
  // With three statements the answer shows the third one's rows at the top level and all three
  // under results. With one statement, results is left out.
  if (results.size() > 1) answer["results"] = std::move(results);
  return answer;
}

}  // namespace varnel::providers
