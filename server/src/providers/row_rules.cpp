/*
 * Turns a count of matched rows into the right refusal for a write, and decides from one page
 * alone whether its total is exact. These helpers keep no state of their own.
 */
#include "providers/row_rules.hpp"

#include <algorithm>
#include <string>

namespace varnel::providers {

void require_one(std::uint64_t n, const boost::json::object& match, std::string_view verb,
                 std::string_view noun) {
  if (n == 1) return;
  if (n == 0) throw ProviderError(ErrorKind::not_found, "Row not found");
  std::string names;
  for (const auto& [name, value] : match) names += (names.empty() ? "" : ", ") + std::string(name);
  throw ProviderError(ErrorKind::conflict, names + " is not unique here: " + std::to_string(n) +
                                               " " + std::string(noun) + " match; nothing was " +
                                               std::string(verb) + ".");
}

// Example: with limit 50 and offset 100, a page of 20 rows shows the end, so the total is 120. An
// empty page past offset 0 does not show where the end is.
bool page_tells_total(const Paging& paging, std::int64_t got) {
  return got < paging.limit && (got > 0 || paging.offset == 0);
}

std::int64_t estimate_at_least(std::int64_t estimate, const Paging& paging, std::int64_t got) {
  return std::max(estimate, paging.offset + got);
}

}  // namespace varnel::providers
