/*
 * Builds a SchemaGraph for whatever provider a project uses, and answers a batch of row probes
 * with one SQL statement. read_graph picks the provider with dynamic_cast. PostgreSQL and MySQL
 * run their column and index catalogue statements directly. The hosted platform sends the same
 * PostgreSQL statements through its SQL endpoint when it holds a management token, and otherwise
 * falls back to the REST description. The two document databases sample documents until a shared
 * deadline. The two public functions turn provider errors into API errors, while platform_rows
 * turns the platform's own failure answer into a 502.
 */
#include "functions/schema/schema_reader.hpp"

#include <chrono>

#include "functions/explorer/firebase_schema.hpp"
#include "functions/explorer/mongodb_schema.hpp"
#include "providers/mysql_provider.hpp"
#include "providers/postgres_provider.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::functions::schema {
namespace {

namespace json = boost::json;
using providers::SqlDialect;

// Document samples get this long; the interface gives up at 30 s.
constexpr auto kSampleBudget = std::chrono::seconds(25);

// The rows of a catalogue statement sent through the hosted platform's SQL endpoint.
json::array platform_rows(providers::SupabaseProvider& platform, std::string_view sql) {
  const json::object answer = platform.run_sql(sql);
  // The endpoint reports failure inside its answer with success set to false, not by throwing, so
  // it is checked here. An answer with no success field counts as a success.
  if (const auto* ok = answer.if_contains("success"); ok && *ok == false) {
    const auto* e = answer.if_contains("error");
    throw core::ApiError(502, "Reading the schema failed",
                         e && e->is_string() ? std::string(e->get_string()) : "");
  }
  const auto* rows = answer.if_contains("rows");
  // An answer without a rows array gives an empty array, not an error.
  return rows && rows->is_array() ? rows->get_array() : json::array{};
}

// Without SQL access the REST description is all there is: columns, primary keys and keys
// between exposed tables; no indexes, no defaults.
SchemaGraph described_graph(providers::SupabaseProvider& platform) {
  json::array columns;
  for (const auto& table : platform.list_tables()) {
    // Views are skipped, so the described graph holds only tables.
    if (table.type == "VIEW") continue;
    // position counts primary key columns in the order the description lists them: 1 for the first
    // key column, 2 for the second. Columns outside the key get no pk_position.
    std::int64_t position = 0;
    for (const auto& c : platform.columns(table.name)) {
      json::object row{{"table_name", table.name},
                       {"column_name", c.name},
                       {"type", c.data_type},
                       {"nullable", c.nullable},
                       {"default_value", nullptr},
                       {"identity", false}};
      if (c.primary_key) row["pk_position"] = ++position;
      columns.push_back(std::move(row));
    }
  }
  // The empty argument stands where the index rows go. The REST description's types are read with
  // the PostgreSQL dialect.
  return graph_from_rows(SqlDialect::postgres, columns, {}, platform.foreign_keys());
}

// Rows of a statement this program wrote, on any SQL provider.
json::array fixed_rows(providers::Provider& provider, std::string_view sql) {
  if (auto* pg = dynamic_cast<providers::PostgresProvider*>(&provider)) return pg->read_fixed(sql);
  if (auto* my = dynamic_cast<providers::MysqlProvider*>(&provider)) return my->read_fixed(sql);
  // The platform always goes through its SQL endpoint here, whether it holds a management token or
  // not.
  if (auto* platform = dynamic_cast<providers::SupabaseProvider*>(&provider)) {
    return platform_rows(*platform, sql);
  }
  throw core::ApiError(400, "This kind of project has no SQL catalogue");
}

SchemaGraph read_graph(providers::Provider& provider) {
  // The deadline is taken before any branch but only the document samplers receive it, so a sample
  // stops 25 s after this call starts.
  const auto deadline = std::chrono::steady_clock::now() + kSampleBudget;
  if (auto* pg = dynamic_cast<providers::PostgresProvider*>(&provider)) {
    return graph_from_rows(SqlDialect::postgres, pg->read_fixed(pg_columns_sql()),
                           pg->read_fixed(pg_indexes_sql()), pg->foreign_keys());
  }
  if (auto* my = dynamic_cast<providers::MysqlProvider*>(&provider)) {
    return graph_from_rows(SqlDialect::mysql, my->read_fixed(mysql_columns_sql()),
                           my->read_fixed(mysql_indexes_sql()), my->foreign_keys());
  }
  if (auto* platform = dynamic_cast<providers::SupabaseProvider*>(&provider)) {
    // With no management token there is no SQL access, so this graph lacks indexes and defaults.
    if (!platform->has_management_token()) return described_graph(*platform);
    return graph_from_rows(SqlDialect::postgres, platform_rows(*platform, pg_columns_sql()),
                           platform_rows(*platform, pg_indexes_sql()),
                           platform->foreign_keys());
  }
  if (auto* mongo = dynamic_cast<providers::MongoProvider*>(&provider)) {
    return document_graph(proxy::mongodb_schema(*mongo, deadline));
  }
  if (auto* firebase = dynamic_cast<providers::FirebaseProvider*>(&provider)) {
    return document_graph(proxy::firebase_schema(*firebase, deadline));
  }
  throw core::ApiError(400, "This kind of project has no schema graph");
}

}  // namespace

SchemaGraph read_schema_graph(proxy::ProjectCall& call) {
  try {
    return read_graph(call.provider());
  } catch (const providers::ProviderError& e) {
    throw proxy::api_error(e);
  }
}

std::set<RowProbe> probe_rows(proxy::ProjectCall& call, const std::vector<RowProbe>& probes,
                              SqlDialect dialect) {
  std::set<RowProbe> found;
  // An empty probe list skips the database round trip.
  if (probes.empty()) return found;
  json::array rows;
  try {
    rows = fixed_rows(call.provider(), row_probe_sql(probes, dialect));
  } catch (const providers::ProviderError& e) {
    throw proxy::api_error(e);
  }
  // No row, or a first row that is not an object, leaves every probe counted as having found
  // nothing.
  if (rows.empty() || !rows.front().is_object()) return found;
  const auto& row = rows.front().get_object();
  for (std::size_t i = 0; i < probes.size(); ++i) {
    // The answer for each probe is column p<index> of the single row: probe 0 reads p0, probe 3
    // reads p3.
    const auto* v = row.if_contains("p" + std::to_string(i));
    // An answer that cannot be read counts as rows found: the cautious plan.
    const bool rows_there = v == nullptr || (v->is_bool() && v->get_bool()) ||
                            (v->is_int64() && v->get_int64() != 0) ||
                            (v->is_uint64() && v->get_uint64() != 0) ||
                            (v->is_string() && v->get_string() != "0" && v->get_string() != "f");
    // Worked cases: p0 = "f", false, 0 or "0" means no rows; p1 = "t" or 1 means rows; a missing
    // p2 also counts as rows found.
    if (rows_there) found.insert(probes[i]);
  }
  return found;
}

}  // namespace varnel::functions::schema
