// `fetch-neon-schema`: the schema and row pages of PostgreSQL projects (Neon, any PostgreSQL
// server, Supabase), and the wizard's connection-string check.
#include "core/json_fields.hpp"
#include "functions/builtin.hpp"
#include "functions/explorer/schema_sync.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/kind.hpp"

namespace varnel::functions {
namespace {

namespace json = boost::json;
using core::ApiError;

json::value validate_connection(Context& context, const json::object& body) {
  const std::string cs = core::text_field(body, "connection_string");
  if (!providers::is_postgres_connection_string(cs)) {
    return json::object{
        {"valid", false},
        {"error", "Connection string must start with postgres:// or postgresql://"}};
  }
  // Only the connection string from the body is used here; no stored project is looked up.
  return proxy::connection_check(
      [&] { return context.runtime.providers.open(providers::parse_postgres_url(cs), ""); });
}

proxy::ProjectCall postgres_call(Context& context, const json::object& body,
                                 std::string_view action) {
  // After the project is resolved, anything outside the PostgreSQL family gets a 400 naming the
  // action and the stored provider. This includes a provider string that parse_kind cannot read.
  proxy::Project project = proxy::owned_project(context, body);
  const auto kind = providers::parse_kind(project.db_provider);
  if (!kind || !providers::is_postgres_family(*kind)) {
    throw ApiError(400, std::string(action) + " is not supported for " + project.db_provider);
  }
  return proxy::ProjectCall(context, body, std::move(project));
}

// The tables of the project, read live; the cache is refreshed on the way.
json::value fetch_schema(Context& context, const json::object& body) {
  proxy::ProjectCall call = postgres_call(context, body, "fetch-schema");
  // The schema is read live and written to the cache in one step; a failed sync becomes a 502
  // carrying the sync's own error text.
  const proxy::SyncOutcome outcome = proxy::sync_schema(call, "schema-read");
  if (!outcome.ok) throw ApiError(502, outcome.error);
  const json::object& schema = outcome.schema;
  // Only these four fields are returned, with the sync time as `cached_at`.
  return json::object{{"tables", schema.at("tables")},
                      {"table_count", schema.at("table_count")},
                      {"view_count", schema.at("view_count")},
                      {"cached_at", outcome.last_synced_at}};
}

json::value fetch_data(Context& context, const json::object& body) {
  proxy::ProjectCall call = postgres_call(context, body, "fetch-data");
  // The body is narrowed to table, limit and offset, defaulting to 50 rows from offset 0; a
  // missing table is passed on as null.
  json::object fields{{"table", body.contains("table") ? body.at("table") : json::value()},
                      {"limit", body.contains("limit") ? body.at("limit") : json::value(50)},
                      {"offset", body.contains("offset") ? body.at("offset") : json::value(0)}};
  const providers::RowsRequest request = proxy::rows_request(fields);
  providers::RowsPage page = proxy::read_page(call, request, "fetch-data");
  // The page goes out under `data` and `count`; `count_is_estimate` appears only when the count is
  // an estimate, so its absence means an exact count.
  json::object answer{{"data", std::move(page.rows)}, {"count", page.count}};
  if (page.count_is_estimate) answer["count_is_estimate"] = true;
  return answer;
}

json::value neon_schema(Context& context, const json::object& body) {
  const std::string action = core::text_field(body, "action");
  if (action == "validate-connection") return validate_connection(context, body);
  if (action == "fetch-schema") return fetch_schema(context, body);
  if (action == "fetch-data") return fetch_data(context, body);
  proxy::unknown_action(action);
}

}  // namespace

// Registers the dispatcher as `fetch-neon-schema`; action names are matched exactly.
void register_neon_schema(Registry& registry) { registry.add("fetch-neon-schema", neon_schema); }

}  // namespace varnel::functions
