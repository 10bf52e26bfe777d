#pragma once
// MySQL cells as JSON and JSON values as MySQL binds.
#include <mysql.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "providers/mysql/connection.hpp"

namespace varnel::providers {

MysqlField field_of(const MYSQL_FIELD& f);
boost::json::value convert(const MysqlField& f, std::string_view text);

// The column type as a person reads it, for the fields of a run-SQL answer.
const char* type_name(const MysqlField& f);

// What a JSON value is bound as in MySQL: booleans as 1/0 (the text "true" is not a number
// there), objects and arrays as JSON text.
std::optional<std::string> bind_for(const boost::json::value& v);

}  // namespace varnel::providers
