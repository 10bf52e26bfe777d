#pragma once
// A table as the catalogue describes it; every request names its table and columns through it.
#include <string>
#include <string_view>
#include <vector>

#include "providers/identifiers.hpp"
#include "providers/provider.hpp"
#include "providers/sql_common.hpp"

namespace varnel::providers {

struct PgColumn {
  ColumnInfo info;
  std::string cast_type;  // type without modifiers, for casts of bound text
  bool generated_always = false;
  bool is_array = false;
  bool orderable = true;
};

struct PgTable {
  std::string schema;
  std::string name;
  char relkind = 'r';
  double catalog_rows = -1;  // pg_class.reltuples: -1 before the first ANALYZE
  std::vector<PgColumn> columns;

  std::string quoted() const {
    return quote_pg_identifier(schema) + "." + quote_pg_identifier(name);
  }
  const PgColumn* find(std::string_view column) const {
    for (const auto& c : columns) {
      if (c.info.name == column) return &c;
    }
    return nullptr;
  }
  const PgColumn& require(std::string_view column) const { return require_column(*this, column); }
};

}  // namespace varnel::providers
