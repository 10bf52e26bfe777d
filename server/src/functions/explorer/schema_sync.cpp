// `schema-sync`: reads the project's tables, views and columns through its provider and stores
// them in `db_schema_cache`, with a `schema_sync_jobs` row per run.
//
// Runs are single-flight per project: a request that arrives while one runs waits for it and
// answers its outcome. The cache row is written only after the whole schema was read, so a
// failing run never replaces a good cache. Row counts are the catalogue's estimates.
#include "functions/explorer/schema_sync.hpp"

#include <spdlog/spdlog.h>

#include "core/ids.hpp"
#include "functions/builtin.hpp"
#include "functions/explorer/firebase_schema.hpp"
#include "functions/explorer/mongodb_schema.hpp"
#include "functions/projects/connection_status.hpp"
#include "functions/runtime.hpp"
#include "store/values.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

// Schema reads get this long in all; the interface gives up at 30 s.
constexpr auto kSyncBudget = std::chrono::seconds(25);

// Joins the non-empty words with single spaces, so absent parts leave no gaps: {"not null", "",
// "", "primary key"} gives "not null primary key".
std::string join_words(std::initializer_list<std::string> words) {
  std::string out;
  for (const auto& w : words) {
    if (w.empty()) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Reads the whole schema under one deadline, kSyncBudget from now. MongoDB and Firebase providers
// are found by dynamic_cast and handed to their own builders with that deadline. Every other
// provider lists its tables, reads each table's columns and adds the provider's stats.
json::object build_schema(ProjectCall& call) {
  providers::Provider& provider = call.provider();
  const auto deadline = std::chrono::steady_clock::now() + kSyncBudget;
  if (auto* mongo = dynamic_cast<providers::MongoProvider*>(&provider))
    return mongodb_schema(*mongo, deadline);
  if (auto* firebase = dynamic_cast<providers::FirebaseProvider*>(&provider))
    return firebase_schema(*firebase, deadline);
  const auto tables = provider.list_tables();
  json::array table_list;
  json::object columns_by_table;
  std::int64_t table_count = 0, view_count = 0;
  for (const auto& t : tables) {
    // Names starting with "rpc/" (rfind at position 0 tests the prefix) are left out of the list,
    // the counts and columnsByTable.
    if (t.name.rfind("rpc/", 0) == 0) continue;
    json::value entry = json::value_from(t);
    // at() throws if the converted entry has no row_count, and that ends the run as a failure.
    if (entry.at("row_count").is_null()) entry.as_object()["row_count"] = 0;  // views
    table_list.push_back(std::move(entry));
    // Only the exact type "VIEW" counts as a view; any other type counts as a table.
    if (t.type == "VIEW") {
      ++view_count;
    } else {
      ++table_count;
    }
    // The deadline is checked once per table, before its columns are read, so list_tables, one
    // table's columns and stats can run past it. The timeout reaches run_sync, which leaves the
    // cache untouched.
    if (std::chrono::steady_clock::now() > deadline) {
      throw providers::ProviderError(providers::ErrorKind::timeout,
                                     "Reading the schema took too long; try again.");
    }
    json::array columns;
    for (const auto& c : provider.columns(t.name)) {
      columns.push_back(cached_column(provider.engine(), c));
    }
    columns_by_table[t.name] = std::move(columns);
  }
  json::object schema{{"tables", std::move(table_list)},
                      {"columnsByTable", std::move(columns_by_table)},
                      {"table_count", table_count},
                      {"view_count", view_count}};
  const providers::Stats stats = provider.stats();
  // auth_user_count is asked only when the stats have no user count. Values that stay unknown are
  // left out rather than stored as null.
  std::optional<std::int64_t> users = stats.user_count;
  if (!users) users = auth_user_count(provider);
  if (users) schema["user_count"] = *users;
  if (stats.bucket_count) schema["bucket_count"] = *stats.bucket_count;
  if (!stats.database.empty()) schema["database"] = stats.database;
  return schema;
}

// Opens a job row as running, builds the schema, then writes the cache and closes the job as
// success in one transaction, so neither changes without the other. Failures inside the try end in
// outcome.error. If the first insert throws, the exception leaves run_sync and
// SchemaSyncFlights::run turns it into a failed outcome.
SyncOutcome run_sync(ProjectCall& call, const std::string& trigger) {
  const Context& context = call.context();
  const Project& project = call.project();
  const std::string job_id = core::new_uuid();
  context.store.execute(
      "INSERT INTO schema_sync_jobs (id, db_connection_id, user_id, status, \"trigger\", "
      "started_at) VALUES ($1, $2, $3, 'running', $4, $5)",
      {job_id, project.id, context.caller.user_id, trigger, store::now_timestamp()});
  SyncOutcome outcome;
  try {
    outcome.schema = build_schema(call);
    outcome.last_synced_at = store::now_timestamp();
    // Every builder's schema must carry "tables" and an int64 "table_count". Otherwise at() or
    // as_int64() throws, and the run ends in the generic branch with "The schema could not be
    // stored."
    const std::string tables = json::serialize(outcome.schema.at("tables"));
    store::in_transaction(context.store, [&](store::Session& s) {
      // The conflict on db_connection_id keeps one cache row per project, so the fresh uuid is
      // used only on the first insert. This row stores the owner's user_id while the job row
      // stores the caller's, and $6 fills both timestamps.
      s.execute(
          "INSERT INTO db_schema_cache (id, db_connection_id, user_id, tables, schema_json, "
          "last_synced_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $6) "
          "ON CONFLICT (db_connection_id) DO UPDATE SET tables = excluded.tables, "
          "schema_json = excluded.schema_json, last_synced_at = excluded.last_synced_at, "
          "updated_at = excluded.updated_at",
          {core::new_uuid(), project.id, project.user_id, tables, json::serialize(outcome.schema),
           outcome.last_synced_at});
      s.execute(
          "UPDATE schema_sync_jobs SET status = 'success', completed_at = $2, table_count = $3 "
          "WHERE id = $1",
          {job_id, outcome.last_synced_at, outcome.schema.at("table_count").as_int64()});
    });
    outcome.ok = true;
    record_connection_ok(context, project.id);
  } catch (const providers::ProviderError& e) {
    outcome.error = e.what();
    record_provider_outcome(context, project.id, e);
  } catch (const ApiError& e) {
    outcome.error = e.what();
  } catch (const std::exception& e) {
    spdlog::error("schema-sync of project {} failed: {}", project.id, e.what());
    outcome.error = "The schema could not be stored.";
  }
  // A failure to close the job row is only logged, so the outcome still reaches every caller
  // waiting on this run.
  if (!outcome.ok) {
    try {
      context.store.execute(
          "UPDATE schema_sync_jobs SET status = 'error', error = $2, completed_at = $3 "
          "WHERE id = $1",
          {job_id, outcome.error, store::now_timestamp()});
    } catch (const std::exception& e) {
      spdlog::warn("schema-sync: could not close job {}: {}", job_id, e.what());
    }
  }
  return outcome;
}

json::value schema_sync(Context& context, const json::object& body) {
  ProjectCall call(context, body, owned_project(context, body));
  // Joins any run already going for this project; the 502 carries that run's error text.
  const SyncOutcome outcome = sync_schema(call, "request");
  if (!outcome.ok) throw ApiError(502, "Schema sync failed: " + outcome.error);
  const auto& schema = outcome.schema;
  return json::object{{"success", true},
                      {"last_synced_at", outcome.last_synced_at},
                      {"synced_at", outcome.last_synced_at},
                      {"table_count", schema.at("table_count")},
                      {"view_count", schema.at("view_count")}};
}

}  // namespace

// PostgreSQL columns show udt_name when it is set, other engines data_type. A non-nullable key
// column with default "0" and empty extra gives extra "not null 0 primary key".
json::object cached_column(providers::Engine engine, const providers::ColumnInfo& column) {
  std::string type = column.data_type;
  if (engine == providers::Engine::postgres && !column.udt_name.empty()) type = column.udt_name;
  const std::string def = column.default_value.value_or("");
  std::string extra = join_words({column.nullable ? "null" : "not null", def, column.extra,
                                  column.primary_key ? "primary key" : ""});
  return {{"column_name", column.name},
          {"data_type", type},
          {"extra", std::move(extra)},
          {"column_default",
           column.default_value ? json::value(*column.default_value) : json::value(nullptr)}};
}

std::optional<std::int64_t> auth_user_count(providers::Provider& provider) {
  if (provider.engine() != providers::Engine::postgres) return std::nullopt;
  // The catalogue is asked first whether auth.users exists, so a database without it answers
  // nullopt rather than failing. An exception from either query or from reading "n" also answers
  // nullopt.
  try {
    const json::object r = provider.run_sql(
        "SELECT count(*) AS n FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace s "
        "ON s.oid = c.relnamespace WHERE s.nspname = 'auth' AND c.relname = 'users'");
    const auto* rows = r.if_contains("rows");
    if (!rows || !rows->is_array() || rows->get_array().empty()) return std::nullopt;
    const auto& n = rows->get_array()[0].as_object().at("n");
    if (n.to_number<std::int64_t>() == 0) return std::nullopt;
    const json::object count = provider.run_sql("SELECT count(*) AS n FROM auth.users");
    const auto* crows = count.if_contains("rows");
    if (!crows || !crows->is_array() || crows->get_array().empty()) return std::nullopt;
    return crows->get_array()[0].as_object().at("n").to_number<std::int64_t>();
  } catch (const std::exception&) {
    return std::nullopt;  // not readable for this user: unknown, not a failure
  }
}

// Only the caller that starts the run executes the lambda. A caller that joins gets the leader's
// outcome, and its own trigger and call are not used.
SyncOutcome sync_schema(ProjectCall& call, const std::string& trigger) {
  return call.context().runtime.schema_syncs.run(call.project().id,
                                                 [&] { return run_sync(call, trigger); });
}

void refresh_cache(ProjectCall& call) {
  // A failure is logged and swallowed, so the change that called this still succeeds.
  const SyncOutcome outcome = sync_schema(call, "write-through");
  if (!outcome.ok) {
    spdlog::warn("schema cache of project {} not refreshed after a change: {}", call.project().id,
                 outcome.error);
  }
}

}  // namespace varnel::functions::proxy

namespace varnel::functions {

void register_schema_sync(Registry& registry) { registry.add("schema-sync", proxy::schema_sync); }

}  // namespace varnel::functions
