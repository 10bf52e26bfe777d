#pragma once
// The statements that give one database (the target) every table, column, index and foreign key
// another (the source) has. Pure: two graphs in, statements and notes out.
//
// Additive only: nothing is ever dropped; what only the target has is named in a note. The
// order makes every statement valid after the ones before it, whatever the order of the tables
// and even when foreign keys form a cycle: tables (without foreign keys), added columns, column
// changes, indexes, then each foreign key on its own.
//
// Names are the catalogues' and are always quoted for the target; types cross dialects through
// the type table (providers/sql_types.hpp), and defaults only when a literal has a safe
// spelling in the target. Whatever cannot be carried over is left out and said in a note.
#include <boost/json.hpp>
#include <compare>
#include <set>
#include <string>
#include <vector>

#include "functions/schema/schema_graph.hpp"

namespace varnel::functions::schema {

struct DdlStatement {
  std::string sql;
  // create_table, add_column, alter_column, create_index or add_foreign_key
  std::string kind;
};

struct DdlPlan {
  providers::SqlDialect dialect;
  std::vector<DdlStatement> statements;
  std::vector<std::string> notes;
};

// A question about the target's data the plan depends on: does `table` hold any row (column
// empty), or any row whose `column` is NULL? A NOT NULL column cannot be added to, or set on,
// such a table.
struct RowProbe {
  std::string table;
  std::string column;
  auto operator<=>(const RowProbe&) const = default;
};

// The probes plan_ddl will look at; the caller answers them against the target.
std::vector<RowProbe> row_probes(const SchemaGraph& source, const SchemaGraph& target);

// `rows_found`: the probes that found rows. Both graphs must have a dialect.
DdlPlan plan_ddl(const SchemaGraph& source, const SchemaGraph& target,
                 const std::set<RowProbe>& rows_found);

// One statement answering every probe: a boolean column per probe, in order. Names are the
// catalogue's, quoted for `dialect`.
std::string row_probe_sql(const std::vector<RowProbe>& probes, providers::SqlDialect dialect);

// A digest of the dialect and the statements: the plan a user saw is the plan that runs.
std::string plan_hash(const DdlPlan& plan);

// {dialect, statements: [{sql, kind}], notes, hash}
boost::json::object plan_json(const DdlPlan& plan);

}  // namespace varnel::functions::schema
