#pragma once
// One table translating column types between the two SQL dialects we write DDL for. Used by
// schema comparison (the other project's catalogue type becomes this project's) and by table
// creation (a PostgreSQL-style type typed by the user becomes a MySQL one).
#include <optional>
#include <string>
#include <string_view>

namespace varnel::providers {

enum class SqlDialect { postgres, mysql };

// `type` as the source catalogue spells it (PostgreSQL format_type(), MySQL COLUMN_TYPE) or as
// a user types it; the answer is spelled for the other dialect. nullopt: no faithful
// equivalent (the caller leaves the column out and says why). Same dialect: unchanged.
std::optional<std::string> translate_column_type(std::string_view type, SqlDialect from,
                                                 SqlDialect to);

// One spelling per type of `dialect`, so a type as DDL writes it and as the catalogue reads it
// back compare equal: lower case, MySQL integer display widths dropped (tinyint(1) is boolean,
// JSON is MariaDB's longtext), PostgreSQL short names (int4, varchar, timestamptz) spelled as
// format_type() spells them.
std::string canonical_column_type(std::string_view type, SqlDialect dialect);

}  // namespace varnel::providers
