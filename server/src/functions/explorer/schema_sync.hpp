#pragma once
// The project's schema cache (`db_schema_cache`): built from the live catalogue, one run per
// project at a time, recorded in `schema_sync_jobs`.
#include <boost/json.hpp>
#include <optional>
#include <string>

#include "functions/explorer/schema_sync_flights.hpp"
#include "functions/projects/project_access.hpp"

namespace varnel::functions::proxy {

// Syncs now, or joins the run already going for this project and answers its outcome. A failed
// run leaves the stored cache as it was. `trigger`: request, write-through, schema-read.
SyncOutcome sync_schema(ProjectCall& call, const std::string& trigger);

// After a structural change the lists read from the cache must show it at once: syncs before
// the action answers. A failed refresh is logged, not the action's failure.
void refresh_cache(ProjectCall& call);

// Users of the hosted platform's auth schema (auth.users) in a PostgreSQL database; none when
// the database has no such table or it cannot be read.
std::optional<std::int64_t> auth_user_count(providers::Provider& provider);

// The cache entry of one column, as the table browser shows it.
boost::json::object cached_column(providers::Engine engine, const providers::ColumnInfo& column);

}  // namespace varnel::functions::proxy
