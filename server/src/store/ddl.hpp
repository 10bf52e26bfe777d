#pragma once
// Schema text written once for both dialects. A template uses these tokens, each replaced by
// the dialect's own spelling:
//   {id}        uuid primary key with a generated default
//   {uuid} {text} {int} {float} {numeric} {bool} {json} {ts} {date}   column types
//   {now}       the current time as a column default
//   {true} {false}
//   {upper3:c}  a check that column c holds three capital letters
// A `{json}` column must stand on its own line ("name {json} …"): SQLite stores JSON as TEXT and
// gets a json_valid() check on that column, so every stored value is valid JSON.
//   {json_unchecked}   JSON without that check (TEXT in SQLite), for tables that only our own
//                      code writes and whose first release had no check
#include <string>
#include <string_view>

#include "store/migrations.hpp"
#include "store/store.hpp"

namespace varnel::store {

// Throws std::logic_error for an unknown token (a mistake in our own schema text).
std::string expand_ddl(std::string_view schema, Dialect dialect);

// A migration whose two dialect texts come from one template.
Migration migration_from_template(std::string name, std::string_view schema);

// The statements that keep `updated_at` current on every UPDATE of `table` that does not set it
// itself. PostgreSQL also needs the shared function, created by `touch_function_sql`.
std::string touch_function_sql(Dialect dialect);
std::string touch_trigger_sql(std::string_view table, Dialect dialect);

}  // namespace varnel::store
