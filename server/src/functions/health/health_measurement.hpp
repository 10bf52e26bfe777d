#pragma once
// One health measurement of a project's database: connections in use and their limit, the
// database size, and the count of tables (collections) and server functions, with the
// identifiers a report shows. Only catalog reads; nothing is written to the user's database.
//
// An unreachable database ends the measurement (core::ApiError with the provider's status);
// a figure the database will not give (no privilege, an older server, a missing command) is
// left out. The answer never holds a password, key or connection string.
#include <boost/json/object.hpp>

#include "functions/projects/project_access.hpp"
#include "functions/registry.hpp"

namespace varnel::functions::health {

boost::json::object measure_project(const Context& context, const proxy::Project& project);

// The label a project kind is shown with ("Neon (PostgreSQL)"); the kind itself when unknown.
std::string provider_label(std::string_view db_provider);

}  // namespace varnel::functions::health
