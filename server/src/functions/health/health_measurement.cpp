/*
 * Measures one project's database for the health report. measure_project turns the stored
 * credentials into connection settings, opens a provider, and picks a measure_* routine by
 * settings kind (MySQL, MongoDB, Firebase), then by provider type (Supabase), else a plain
 * PostgreSQL catalog read; each routine writes its figures into one JSON object. SQL kinds go
 * through read_figures, which asks for every scalar figure in one combined SELECT and falls back
 * to one statement per figure. put_number stores a value only when it reads as a number. A
 * ProviderError while opening or measuring becomes an API error; identifiers such as the Supabase
 * ref or Neon id are added afterwards.
 */
#include "functions/health/health_measurement.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api_error.hpp"
#include "functions/health/health_grading.hpp"
#include "functions/runtime.hpp"
#include "providers/config.hpp"
#include "providers/firebase_provider.hpp"
#include "providers/kind.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::functions::health {
namespace {

namespace json = boost::json;

// A figure's name is both the column alias in the SELECT and the key it is stored under in the
// measurement.
struct Figure {
  const char* name;
  const char* sql;  // a scalar query
};

// Connections of this database only: a shared server's other databases are not the project's.
const std::vector<Figure> kPostgresFigures = {
    {"active_connections",
     "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
     "AND backend_type = 'client backend'"},
    {"max_connections", "SELECT current_setting('max_connections')::int"},
    {"db_size_mb", "SELECT pg_database_size(current_database()) / 1048576.0"},
    {"table_count",
     "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public' "
     "AND table_type = 'BASE TABLE'"},
};

// There is no active_connections query here: measure_mysql reads it afterwards from SHOW STATUS,
// whose row carries the count in its Value column.
const std::vector<Figure> kMysqlFigures = {
    {"max_connections", "SELECT @@max_connections"},
    {"db_size_mb",
     "SELECT COALESCE(SUM(DATA_LENGTH + INDEX_LENGTH), 0) / 1048576 FROM information_schema.TABLES "
     "WHERE TABLE_SCHEMA = DATABASE()"},
    {"table_count",
     "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
     "AND TABLE_TYPE = 'BASE TABLE'"},
};

// An answer without a success member counts as succeeded; otherwise only a boolean true passes, so
// a non-boolean success is a failure.
bool succeeded(const json::object& answer) {
  const auto* ok = answer.if_contains("success");
  return ok == nullptr || (ok->is_bool() && ok->get_bool());
}

// Null when rows is missing, is not an array, is empty, or its first element is not an object;
// callers then store nothing.
const json::object* first_row(const json::object& answer) {
  const auto* rows = answer.if_contains("rows");
  if (rows == nullptr || !rows->is_array() || rows->get_array().empty()) return nullptr;
  const auto& row = rows->get_array().front();
  return row.is_object() ? &row.get_object() : nullptr;
}

// Integers stay integers; sizes keep their fraction.
void put_number(json::object& out, const char* name, const json::value* value) {
  // A missing member or non-numeric text leaves the figure out rather than writing zero.
  const auto n = measured_number(value);
  if (!n) return;
  if (std::string_view(name) == "db_size_mb") {
    out[name] = *n;
  } else {
    // Rounds to the nearest integer, e.g. a count read as 12.6 is stored as 13.
    out[name] = static_cast<std::int64_t>(std::llround(*n));
  }
}

// All figures in one round trip; when the database refuses that statement, each figure on its
// own so that one refused read does not take the others with it. An unreachable database
// throws from run_sql.
void read_figures(providers::Provider& provider, const std::vector<Figure>& figures,
                  json::object& out) {
  // For two figures the statement reads SELECT (q1) AS a, (q2) AS b, so each figure lands in its
  // own column of a single row.
  std::string combined = "SELECT ";
  for (std::size_t i = 0; i < figures.size(); ++i) {
    if (i) combined += ", ";
    combined += "(" + std::string(figures[i].sql) + ") AS " + figures[i].name;
  }
  const json::object answer = provider.run_sql(combined);
  // A successful answer with no usable row stores nothing and does not fall back to single reads.
  if (succeeded(answer)) {
    if (const auto* row = first_row(answer)) {
      for (const auto& f : figures) put_number(out, f.name, row->if_contains(f.name));
    }
    return;
  }
  // The fallback costs one round trip per figure; a refused figure is logged at debug level and
  // skipped, so the measurement keeps only the readable ones.
  for (const auto& f : figures) {
    const json::object one = provider.run_sql("SELECT (" + std::string(f.sql) + ") AS " + f.name);
    if (!succeeded(one)) {
      spdlog::debug("health: {} not readable", f.name);
      continue;
    }
    if (const auto* row = first_row(one)) put_number(out, f.name, row->if_contains(f.name));
  }
}

void measure_mysql(providers::Provider& provider, json::object& out) {
  read_figures(provider, kMysqlFigures, out);
  const json::object status = provider.run_sql("SHOW STATUS LIKE 'Threads_connected'");
  // The row is read only when the status command succeeded; its Value text is converted by
  // measured_number.
  if (const auto* row = first_row(status); row && succeeded(status)) {
    put_number(out, "active_connections", row->if_contains("Value"));
  }
}

// Returns the command's result object, or an empty object when the command failed or gave no
// object result, so callers can probe members without further checks.
json::object mongo_command(providers::Provider& provider, const char* command) {
  json::object answer = provider.run_sql(command);
  if (!succeeded(answer)) return {};
  auto* result = answer.if_contains("result");
  if (result == nullptr || !result->is_object()) return {};
  return std::move(result->as_object());
}

void measure_mongodb(providers::Provider& provider, json::object& out) {
  // Listing the collections is the reachability check: it throws when the server is away.
  const auto collections = static_cast<std::int64_t>(provider.list_tables().size());
  out["collection_count"] = collections;
  out["table_count"] = collections;

  // connections.current plus connections.available is taken as the limit, e.g. 12 current and 188
  // available give max_connections 200.
  const json::object status = mongo_command(provider, R"({"serverStatus": 1})");
  if (const auto* c = status.if_contains("connections"); c && c->is_object()) {
    const auto current = measured_number(c->as_object().if_contains("current"));
    const auto available = measured_number(c->as_object().if_contains("available"));
    if (current) out["active_connections"] = static_cast<std::int64_t>(std::llround(*current));
    if (current && available) {
      out["max_connections"] = static_cast<std::int64_t>(std::llround(*current + *available));
    }
  }
  const json::object stats = mongo_command(provider, R"({"dbStats": 1})");
  const auto data = measured_number(stats.if_contains("dataSize"));
  const auto index = measured_number(stats.if_contains("indexSize"));
  // Bytes to megabytes: dataSize 3145728 plus indexSize 1048576 gives 4.0. A missing half counts
  // as zero; with both missing the size is left out.
  if (data || index) out["db_size_mb"] = (data.value_or(0) + index.value_or(0)) / 1048576.0;

  const json::object hello = mongo_command(provider, R"({"hello": 1})");
  // An empty hello answer leaves replica_set_status out. A setName marks a replica set member,
  // shown as primary only when isWritablePrimary is a boolean true.
  if (!hello.empty()) {
    const auto* set = hello.if_contains("setName");
    if (set && set->is_string()) {
      const auto* primary = hello.if_contains("isWritablePrimary");
      const bool is_primary = primary && primary->is_bool() && primary->get_bool();
      out["replica_set_status"] =
          std::string(set->get_string()) + (is_primary ? " (primary)" : " (secondary)");
    } else {
      out["replica_set_status"] = "standalone";
    }
  }
}

void measure_firebase(providers::Provider& provider, json::object& out) {
  // Errors from listing the collections are not caught and end the measurement; only the auth user
  // count is optional.
  auto& firebase = dynamic_cast<providers::FirebaseProvider&>(provider);
  const auto collections = static_cast<std::int64_t>(firebase.collection_ids().size());
  out["collection_count"] = collections;
  out["table_count"] = collections;
  try {
    out["auth_user_count"] = firebase.auth_user_count();
  } catch (const providers::ProviderError& e) {
    spdlog::debug("health: auth users not readable: {}", e.what());
  }
}

void measure_supabase_platform(providers::SupabaseProvider& platform, json::object& out) {
  // With a management token the Postgres catalog figures are read through the provider and server
  // functions are counted from the management listing; an unreadable listing leaves
  // edge_function_count out.
  if (platform.has_management_token()) {
    read_figures(platform, kPostgresFigures, out);
    try {
      const json::value functions = platform.management_get("/functions", "server functions");
      if (functions.is_array()) {
        out["edge_function_count"] = static_cast<std::int64_t>(functions.get_array().size());
      }
    } catch (const providers::ProviderError& e) {
      spdlog::debug("health: server functions not readable: {}", e.what());
    }
    return;
  }
  // REST access only: the tables from the API description, no server functions to count.
  std::int64_t tables = 0;
  // Only entries typed BASE TABLE are counted, and edge_function_count is written as 0 rather than
  // left out.
  for (const auto& t : platform.list_tables()) {
    if (t.type == "BASE TABLE") ++tables;
  }
  out["table_count"] = tables;
  out["edge_function_count"] = 0;
}

// "https://abcd.supabase.co" → "abcd".
std::string first_host_label(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  // Cuts at the first dot, colon or slash; with none of them the whole remainder is the label,
  // e.g. "abcd" stays "abcd".
  const auto end = url.find_first_of(".:/");
  return std::string(url.substr(0, end));
}

// Non-text cells, null included, read as empty, which measure_project treats as no Neon id.
std::string text_cell(const store::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

}  // namespace

std::string provider_label(std::string_view db_provider) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"supabase", "Supabase (PostgreSQL)"}, {"neon", "Neon (PostgreSQL)"},
      {"custom_postgres", "PostgreSQL"},     {"mysql", "MySQL"},
      {"firebase", "Firebase (Firestore)"},  {"mongodb", "MongoDB"}};
  for (const auto& [kind, label] : kLabels) {
    if (kind == db_provider) return std::string(label);
  }
  return std::string(db_provider);
}

json::object measure_project(const Context& context, const proxy::Project& project) {
  json::object out{{"provider", project.db_provider},
                   {"provider_label", provider_label(project.db_provider)}};
  // Credentials are fetched outside the try, so their errors are not converted by the catch below.
  const json::object credentials = proxy::project_credentials(context, project);
  try {
    const providers::ConnectionSettings settings =
        providers::settings_from_credentials(project.db_provider, credentials);
    const auto provider = context.runtime.providers.open(settings, project.id);

    // Settings kind is checked first, then the opened provider's type, so any other kind whose
    // provider is a SupabaseProvider takes the platform path and the rest take the plain catalog
    // read.
    if (const auto* mysql = std::get_if<providers::MysqlConfig>(&settings)) {
      measure_mysql(*provider, out);
      out["mysql_host"] = mysql->host;
      out["mysql_database"] = mysql->database;
    } else if (const auto* mongo = std::get_if<providers::MongoConfig>(&settings)) {
      measure_mongodb(*provider, out);
      out["mongodb_database"] = mongo->database;
    } else if (const auto* firebase = std::get_if<providers::FirebaseConfig>(&settings)) {
      measure_firebase(*provider, out);
      out["firebase_project_id"] = firebase->project_id;
    } else if (auto* platform = dynamic_cast<providers::SupabaseProvider*>(provider.get())) {
      measure_supabase_platform(*platform, out);
    } else {
      read_figures(*provider, kPostgresFigures, out);
      // A Supabase project reached through a plain connection reports 0 server functions, so the
      // figure is present for that kind.
      if (project.db_provider == "supabase") out["edge_function_count"] = 0;
    }
  } catch (const providers::ProviderError& e) {
    throw proxy::api_error(e);
  }

  if (project.db_provider == "supabase" && !project.supabase_url.empty()) {
    out["supabase_ref"] = first_host_label(project.supabase_url);
  }
  if (project.db_provider == "neon") {
    // The Neon id is read from the projects table by project id; an empty or non-text value leaves
    // it out.
    const auto r =
        context.store.execute("SELECT neon_project_id FROM projects WHERE id = $1", {project.id});
    if (!r.rows.empty()) {
      if (auto id = text_cell(r.rows.front().front()); !id.empty()) out["neon_project_id"] = id;
    }
  }
  return out;
}

}  // namespace varnel::functions::health
