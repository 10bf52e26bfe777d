#pragma once
#include <boost/json.hpp>

#include "functions/registry.hpp"

namespace varnel::functions {

// `project-secure` update-credentials: {payload: {project_id, credentials}}. The fields given
// replace the stored ones; the rest stay. The result must pass the create-project rules and,
// where the database can be reached directly (PostgreSQL kinds, MySQL, Supabase with a
// connection string), a connection test; otherwise nothing is stored. Answers presence flags
// and non-secret descriptors only.
boost::json::value update_credentials(Context& context, const boost::json::object& body);

}  // namespace varnel::functions
