#pragma once
// Query logging for several reads run together on a user's database (defined beside log_query
// in project_access.cpp, whose row format they share).
#include <functional>
#include <vector>

#include "functions/projects/project_access.hpp"
#include "providers/match_outcome.hpp"

namespace varnel::functions::proxy {

// Several `db_query_logs` rows in one store transaction, and the connection status they show
// together: a connection failure among them, else that the database answered.
void log_queries(const Context& context, const Project& project,
                 const std::vector<QueryLog>& entries);

// Runs `body`, which answers one outcome per entry, and logs every entry at once: a refused read
// with its refusal; when the whole batch fails, every entry with that failure, which then
// becomes the request's answer. The reads share their round trips, so they share the time.
std::vector<providers::MatchOutcome> logged_reads(
    const Context& context, const Project& project, std::vector<QueryLog> entries,
    const std::function<std::vector<providers::MatchOutcome>()>& body);

}  // namespace varnel::functions::proxy
