// `project-create-table`: creates a table (a validated collection for MongoDB) from column
// definitions typed in the table card. Input that breaks the rules is refused with 400 before
// anything runs; what the database says about a well-formed definition is answered as
// `{error, detail}` with status 200, so the card can show both lines. The schema cache is
// refreshed before answering, so the explorer's lists show the new table at once.
#include <algorithm>
#include <vector>

#include "core/json_fields.hpp"
#include "functions/explorer/column_definition.hpp"
#include "functions/explorer/create_table.hpp"
#include "functions/explorer/schema_sync.hpp"
#include "functions/projects/project_access.hpp"
#include "providers/identifiers.hpp"
#include "providers/mongodb_provider.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;
using tables::ColumnDefinition;

// Upper bound on the columns array, checked before any column is parsed.
constexpr std::size_t kMaxColumns = 200;

// The table name and the parsed columns, kept in request order; that order becomes the column
// order of the statement.
struct CreateRequest {
  std::string table;
  std::vector<ColumnDefinition> columns;
};

// Checks run in order: table name, columns array, count, then each entry. The first failure throws
// a 400, so nothing is sent to the database for a malformed request.
CreateRequest read_request(const json::object& body) {
  CreateRequest request;
  request.table = core::text_field(body, "table_name");
  if (request.table.empty()) throw ApiError(400, "Table name is required");
  if (!tables::valid_name(request.table)) {
    throw ApiError(400, "Table name \"" + request.table +
                            "\" is not valid: use letters, digits and _ (at most 63), not "
                            "beginning with a digit");
  }
  const auto* columns = body.if_contains("columns");
  if (columns == nullptr || !columns->is_array() || columns->as_array().empty())
    throw ApiError(400, "At least one column is required");
  if (columns->as_array().size() > kMaxColumns)
    throw ApiError(400, "A table may have at most " + std::to_string(kMaxColumns) + " columns");
  std::vector<std::string> seen;
  for (const auto& entry : columns->as_array()) {
    if (!entry.is_object()) throw ApiError(400, "Each column must be an object");
    const auto& c = entry.as_object();
    const std::string name = core::text_field(c, "name");
    const std::string type = core::text_field(c, "type");
    if (name.empty() || type.empty()) throw ApiError(400, "All columns must have name and type");
    const auto* nullable = c.if_contains("nullable");
    // A missing or non-boolean "nullable" counts as nullable; only an explicit false makes the
    // column not nullable.
    const bool is_nullable = nullable == nullptr || !nullable->is_bool() || nullable->as_bool();
    // Parsed before the duplicate check, so an entry with both a bad type and a repeated name is
    // reported for its type.
    request.columns.push_back(tables::parse_column(name, type, is_nullable));
    // Names are compared exactly, so "Id" and "id" both pass this check.
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
      throw ApiError(400, "Column \"" + name + "\" is listed twice");
    seen.push_back(name);
  }
  return request;
}

// The "detail" key is left out when detail is empty, so the card shows only the error line.
json::object failed(const std::string& error, const std::string& detail = {}) {
  json::object out{{"error", error}};
  if (!detail.empty()) out["detail"] = detail;
  return out;
}

// Worked example for PostgreSQL: table t with column id uuid gives "CREATE TABLE public."t" (\n
// "id" uuid\n)", with one column per indented line.
std::string sql_statement(providers::Engine engine, const CreateRequest& request) {
  const bool mysql = engine == providers::Engine::mysql;
  std::string sql = "CREATE TABLE " +
                    (mysql ? providers::quote_mysql_identifier(request.table)
                           : "public." + providers::quote_pg_identifier(request.table)) +
                    " (";
  for (std::size_t i = 0; i < request.columns.size(); ++i) {
    sql += (i == 0 ? "\n  " : ",\n  ") + (mysql ? tables::mysql_column(request.columns[i])
                                                : tables::postgres_column(request.columns[i]));
  }
  return sql + "\n)";
}

// {$jsonSchema: …}: every column a property of its BSON type (null allowed when nullable),
// the not-nullable ones required.
json::object mongo_validator(const CreateRequest& request) {
  json::array required;
  json::object properties;
  // Each column becomes a property even when bson_type finds no type, so the field is at least
  // listed; a nullable text column gets bsonType ["string", "null"].
  for (const auto& c : request.columns) {
    json::object property;
    const std::string type = tables::bson_type(c);
    if (!type.empty()) {
      property["bsonType"] =
          c.not_null ? json::value(type) : json::value(json::array{json::value(type), "null"});
    }
    properties[c.name] = std::move(property);
    // Primary-key columns are required here whether or not NOT NULL was set.
    if (c.not_null || c.primary_key) required.emplace_back(c.name);
  }
  json::object schema{{"bsonType", "object"}, {"properties", std::move(properties)}};
  // An empty "required" array is left out of the schema.
  if (!required.empty()) schema["required"] = std::move(required);
  return {{"$jsonSchema", std::move(schema)}};
}

// Exact, case-sensitive name comparison against the provider's table list; this costs one listing
// call before each create.
bool table_exists(providers::Provider& provider, const std::string& name) {
  const auto tables = provider.list_tables();
  return std::any_of(tables.begin(), tables.end(),
                     [&](const providers::TableInfo& t) { return t.name == name; });
}

// Ownership is checked and the request validated before any connection is opened. Firestore is
// answered with a 200 error, and the rest either create the table or return the database's error
// as {error, detail}.
json::value create_table(Context& context, const json::object& body) {
  proxy::Project project = proxy::owned_project(context, body);
  const CreateRequest request = read_request(body);
  if (project.db_provider == "firebase") {
    return failed("Firestore has no tables to create",
                  "A collection is created with its first document: use \"Create Firestore "
                  "Collection\".");
  }
  proxy::ProjectCall call(context, body, std::move(project));
  proxy::Stopwatch watch;
  proxy::QueryLog entry("project-create-table", "");
  try {
    providers::Provider& provider = call.provider();
    const providers::Engine engine = provider.engine();
    // Answered as a failure with status 200, not a 400, like other refusals that depend on the
    // database's state.
    if (table_exists(provider, request.table))
      return failed("Table " + request.table + " already exists");
    if (engine == providers::Engine::mongodb) {
      // A reference dynamic_cast throws std::bad_cast if the provider is not a MongoProvider.
      auto& mongo = dynamic_cast<providers::MongoProvider&>(provider);
      json::object options{{"validator", mongo_validator(request)}};
      // The log records the create command together with its validator as JSON.
      entry.query = json::serialize(
          json::object{{"create", request.table}, {"validator", options["validator"]}});
      mongo.create_collection(request.table, options);
    } else {
      entry.query = sql_statement(engine, request);
      // One statement, in its own transaction: nothing is left half made.
      const json::object answer = provider.run_sql(engine == providers::Engine::mysql
                                                       ? entry.query
                                                       : "BEGIN;\n" + entry.query + ";\nCOMMIT;");
      // Only an explicit boolean false counts as failure; an answer without "success" is treated
      // as done.
      if (const auto* ok = answer.if_contains("success"); ok && ok->is_bool() && !ok->as_bool()) {
        entry.ok = false;
        entry.error = core::raw_text_field(answer, "error");
        entry.elapsed_ms = watch.ms();
        proxy::log_query(context, call.project(), entry);
        return failed("Could not create table " + request.table + ": " + entry.error,
                      core::raw_text_field(answer, "detail"));
      }
    }
  } catch (const providers::ProviderError& e) {
    entry.ok = false;
    entry.error = e.what();
    entry.error_kind = e.kind();
    entry.elapsed_ms = watch.ms();
    // A ProviderError raised before a query was built, for example while listing tables, is not
    // written to the query log.
    if (!entry.query.empty()) proxy::log_query(context, call.project(), entry);
    return failed(e.what(), e.detail());
  }
  entry.elapsed_ms = watch.ms();
  // Logged before the cache refresh, so a success is recorded even if the refresh throws
  // afterwards.
  proxy::log_query(context, call.project(), entry);
  proxy::refresh_cache(call);
  // The answer includes the statement or command that ran, so the card can show what was executed.
  return json::object{{"success", true}, {"table", request.table}, {"sql", entry.query}};
}

}  // namespace

// Registers create_table under the name the client calls.
void register_create_table(Registry& registry) {
  registry.add("project-create-table", create_table);
}

}  // namespace varnel::functions
