#pragma once
// Columns that hold credentials never leave the backend through User 360: a profile is printed
// and shown to people who must not see password hashes, tokens or API key hashes.
#include <boost/json.hpp>
#include <string_view>

namespace varnel::functions::user360 {

// True when the lower-cased name contains password, token, secret or hash.
bool is_secret_column(std::string_view name);

// The row without its secret columns.
boost::json::object without_secrets(const boost::json::object& row);

// Rows (objects) without their secret columns. Rows of one result share their column names, so
// the names are judged once per run of rows that spell them alike, and rows without secret
// columns are passed on as they are.
boost::json::array without_secrets(boost::json::array rows);

}  // namespace varnel::functions::user360
