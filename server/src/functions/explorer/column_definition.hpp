#pragma once
// Column definitions typed by a person ("uuid primary key default gen_random_uuid()") for a
// table to be created. The type text is parsed by a small grammar, never passed on: a type name
// (words, an optional "(n[,m])", array brackets), then only PRIMARY KEY, UNIQUE, NOT NULL, NULL,
// DEFAULT <number | 'text' | true | false | now() | gen_random_uuid()> and REFERENCES t(c).
// The statements are written from the parsed parts, so nothing typed can change what they do.
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::functions::tables {

struct ColumnDefault {
  enum class Kind { number, text, boolean, now, random_uuid };
  Kind kind = Kind::number;
  std::string value;  // the number's digits, the text unquoted, "true"/"false"
};

struct ColumnReference {
  std::string table;
  std::string column;
};

struct ColumnDefinition {
  std::string name;
  std::string type;  // the type name, lower case, single spaces: "numeric(10,2)", "text[]"
  bool primary_key = false;
  bool unique = false;
  bool not_null = false;  // "not null" typed, or the column marked not nullable
  bool null = false;      // "null" typed
  std::optional<ColumnDefault> default_value;
  std::optional<ColumnReference> references;
};

// ^[A-Za-z_][A-Za-z0-9_]{0,62}$: what table and column names may be.
bool valid_name(std::string_view name);

// The parsed column; throws core::ApiError 400 naming the column and what in its type is not
// accepted.
ColumnDefinition parse_column(std::string_view name, std::string_view type, bool nullable);

// `"name" type …` for PostgreSQL.
std::string postgres_column(const ColumnDefinition& column);
// `` `name` type … `` for MySQL / MariaDB: the type translated, text keys as VARCHAR(255).
std::string mysql_column(const ColumnDefinition& column);

// The BSON type a column of this type holds in a document ("string", "int", "date" …); empty
// when the type gives none, and the field is then left unconstrained.
std::string bson_type(const ColumnDefinition& column);

}  // namespace varnel::functions::tables
