#pragma once
// Copying one table's rows into another, the work of a data sync run: the columns both tables
// have, in batches of 1,000, each row upserted on the target's primary key, so running it again
// updates the rows it copied before instead of adding them twice.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "providers/provider.hpp"

namespace varnel::functions::sync {

inline constexpr std::int64_t kBatchRows = 1000;

// A copy that cannot run or stopped; the text is for the person (no secrets, no values).
class CopyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CopyPlan {
  std::vector<std::string> columns;  // in the target's order
  std::vector<std::string> key;      // the target's primary key
  std::vector<std::string> order;    // the source's key, else every copied column: stable pages
};

// The columns to copy and the key to match on; CopyError when the target has no primary key or
// the source lacks part of it.
CopyPlan plan_copy(const std::vector<providers::ColumnInfo>& source,
                   const std::vector<providers::ColumnInfo>& target,
                   const std::string& target_table);

// One statement run for the copy, for the query log.
struct CopyStatement {
  std::string sql;
  bool ok = true;
  std::string error;
  std::int64_t elapsed_ms = 0;
};
using StatementLog = std::function<void(const CopyStatement&)>;

// Both tables in one database (one project): each batch is one INSERT … SELECT inside the
// database, so values never pass through here and lose nothing. The names must come from the
// catalogue; they are quoted here. Answers the rows copied; CopyError on a failed statement
// (the batches before it stay copied).
std::int64_t copy_within(providers::Provider& database, const std::string& source_table,
                         const std::string& target_table, const CopyPlan& plan,
                         const StatementLog& log);

// Tables of two projects (two databases, possibly of two engines): the source is read a page
// of 1,000 rows at a time, and each row is written through the target's own row operations,
// which check every column against its catalogue and bind every value: updated by its key, or
// inserted when no row has it. Binary columns are refused: the page form carries them as text.
std::int64_t copy_between(providers::Provider& source, providers::Provider& target,
                          const std::string& source_table, const std::string& target_table,
                          const std::vector<providers::ColumnInfo>& source_columns,
                          const CopyPlan& plan, const StatementLog& log);

}  // namespace varnel::functions::sync
