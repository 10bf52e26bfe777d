#pragma once
// Quoting and escaping for names and patterns that came from a request. Quoting alone is not
// the check: callers first find the name in the live catalogue, then quote what the catalogue
// returned.
#include <optional>
#include <string>
#include <string_view>

namespace varnel::providers {

// PostgreSQL: "name" with every " doubled. NUL bytes cannot be quoted and are refused.
std::string quote_pg_identifier(std::string_view name);

// MySQL / MariaDB: `name` with every ` doubled.
std::string quote_mysql_identifier(std::string_view name);

// A LIKE / ILIKE pattern matching `text` anywhere: %text% with %, _ and \ escaped by a
// backslash (the default escape character of both engines).
std::string contains_pattern(std::string_view text);

// Escapes the characters that have a meaning in a regular expression (MongoDB $regex).
std::string escape_regex(std::string_view text);

// "schema.table" → {schema, table}; a name without a dot gives no schema. Only one dot is a
// separator: "a.b.c" is {a, b.c}.
struct QualifiedName {
  std::optional<std::string> schema;
  std::string name;
};
QualifiedName split_qualified_name(std::string_view text);

}  // namespace varnel::providers
