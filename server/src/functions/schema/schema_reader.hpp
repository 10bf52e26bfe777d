#pragma once
// Reads a project's schema graph through its provider: three catalogue statements for the SQL
// engines (columns with keys, indexes, foreign keys), the REST description for a hosted project
// without SQL access, and a sample of documents for the document databases.
#include "functions/projects/project_access.hpp"
#include "functions/schema/schema_ddl.hpp"
#include "functions/schema/schema_graph.hpp"

namespace varnel::functions::schema {

// Provider failures end the request (status ≥ 400).
SchemaGraph read_schema_graph(proxy::ProjectCall& call);

// The probes that found rows in the project's database, answered by one statement.
std::set<RowProbe> probe_rows(proxy::ProjectCall& call, const std::vector<RowProbe>& probes,
                              providers::SqlDialect dialect);

}  // namespace varnel::functions::schema
