#pragma once
// The schema cache of a MongoDB project: collection names, and the fields a small sample of each
// shows (the first collections only, so a database with thousands stays within the budget).
#include <boost/json.hpp>
#include <chrono>

#include "providers/mongodb_provider.hpp"

namespace varnel::functions::proxy {

// {tables: [names], columnsByTable, table_count, view_count, database}; `tables` holds plain
// names, as the MongoDB explorer shows each entry as a name.
boost::json::object mongodb_schema(providers::MongoProvider& provider,
                                   std::chrono::steady_clock::time_point deadline);

}  // namespace varnel::functions::proxy
