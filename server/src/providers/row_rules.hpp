#pragma once
// Rules every provider's pages and writes follow, whatever the database: a write touches
// exactly one row, and a page's count is exact when the page itself shows the end.
#include <boost/json.hpp>
#include <cstdint>
#include <string_view>

#include "providers/provider.hpp"

namespace varnel::providers {

// A write names its row by `match`; it must touch exactly one. None → not_found; several →
// conflict naming the match columns, with `verb` saying what did not happen ("changed") and
// `noun` what matched ("rows", "documents").
void require_one(std::uint64_t n, const boost::json::object& match, std::string_view verb,
                 std::string_view noun = "rows");

// A short page tells the total by itself: it is the last one (or the only one).
bool page_tells_total(const Paging& paging, std::int64_t got);

// A planner's estimate, never below what the pages so far have shown.
std::int64_t estimate_at_least(std::int64_t estimate, const Paging& paging, std::int64_t got);

}  // namespace varnel::providers
