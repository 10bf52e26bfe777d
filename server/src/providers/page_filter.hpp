#pragma once
// The page search of text_search.hpp for a grammar that cannot express every term: the pages
// filter by `text` (the term, or a part of it the grammar can express) and read `page_rows`
// rows; only the rows that really hold the whole term are kept.
#include <cstdint>
#include <string>
#include <vector>

#include "providers/text_search.hpp"

namespace varnel::providers {

struct PageFilter {
  std::string text;
  std::int64_t page_rows;
};

void search_through_pages(Provider& provider, const std::vector<SearchTable>& tables,
                          const TextSearch& search, const PageFilter& filter, Cancellation& cancel,
                          TextSearchResult& result);

}  // namespace varnel::providers
