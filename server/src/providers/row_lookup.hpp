#pragma once
// Finding rows by exact column values through any provider: the archive-before-delete path needs
// the whole row before it removes it.
#include <boost/json.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

#include "providers/match_outcome.hpp"
#include "providers/provider.hpp"

namespace varnel::providers {

// The rows whose columns equal `match`, at most `limit`. The SQL providers look them up with a
// bound equality; any other provider is read through a search on the one match column and
// filtered here by exact text, which refuses (conflict) when the search alone cannot tell.
boost::json::array find_rows(Provider& provider, std::string_view table,
                             const boost::json::object& match, std::int64_t limit);

// MatchRequest through the provider that can answer it; any other kind is refused (unsupported).
RowsPage matching_rows(Provider& provider, const MatchRequest& request);

// Several MatchRequests through the provider that can answer them: PostgreSQL on one connection
// in two round trips, the Supabase platform one request after the other. A refused read is its
// own outcome; any other failure is thrown.
std::vector<MatchOutcome> matching_rows(Provider& provider,
                                        const std::vector<MatchRequest>& requests);

// The text form of a cell for comparing with a key value sent as text.
std::string key_text(const boost::json::value& value);

}  // namespace varnel::providers
