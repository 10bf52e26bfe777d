/*
 * Joins a column's catalogue details to flags for generated and auto-increment columns; quoted()
 * and require() on a table give its quoted name and checked column lookups.
 */
#pragma once
// A table as information_schema describes it.
#include <string>
#include <string_view>
#include <vector>

#include "providers/identifiers.hpp"
#include "providers/provider.hpp"
#include "providers/sql_common.hpp"

namespace varnel::providers {

struct MyColumn {
  ColumnInfo info;
  bool generated = false;
  bool auto_increment = false;
};

struct MyTable {
  std::string name;
  std::vector<MyColumn> columns;

  std::string quoted() const { return quote_mysql_identifier(name); }
  const MyColumn& require(std::string_view column) const { return require_column(*this, column); }
};

}  // namespace varnel::providers
