#pragma once
// Foreign keys as the PostgreSQL catalogue and the REST interface's OpenAPI description state
// them, in the one shape every provider answers (provider.hpp ForeignKey).
#include <boost/json.hpp>
#include <string_view>
#include <vector>

#include "providers/provider.hpp"

namespace varnel::providers {

// One statement over pg_constraint: every foreign key of a table in schema public, with columns
// name, table_name, referenced_table ("schema.table" outside public), columns and
// referenced_columns (text arrays, in key order).
std::string_view pg_foreign_keys_sql();

// The rows of that statement as a JSON answer gives them (arrays as JSON arrays).
std::vector<ForeignKey> foreign_keys_from_rows(const boost::json::array& rows);

// The `<fk table='…' column='…'/>` notes of the column descriptions. The description has one
// note per column and no constraint names, so each note is a one-column key named as
// PostgreSQL names one by default (<table>_<column>_fkey).
std::vector<ForeignKey> foreign_keys_from_openapi(const boost::json::object& description);

}  // namespace varnel::providers
