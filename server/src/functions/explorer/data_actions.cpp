// The data actions of `project-proxy`: table lists, pages, columns, row writes, statistics,
// reachability and the SQL console. They go only through the provider interface, so every kind
// of database that implements it answers them the same way.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "core/json_fields.hpp"
#include "functions/explorer/schema_sync.hpp"
#include "functions/projects/connection_status.hpp"
#include "functions/projects/project_access.hpp"
#include "functions/projects/project_ref.hpp"
#include "providers/identifiers.hpp"

namespace varnel::functions::proxy {
namespace {

namespace json = boost::json;
using core::ApiError;

// Statements that change tables or columns make the cached schema stale.
bool changes_schema(std::string_view sql) {
  // Compiled once on first use. Word boundaries keep "created_at" from matching, while "comment
  // on" matches across any whitespace; matching runs over the whole text, so a keyword inside a
  // string literal also triggers a refresh.
  static const std::regex ddl(R"(\b(create|alter|drop|rename|truncate|comment\s+on)\b)",
                              std::regex::icase);
  return std::regex_search(sql.begin(), sql.end(), ddl);
}

// Builds only log text; the quoted names follow the JSON object's key order.
std::string column_list(const json::object& values) {
  std::string out;
  for (const auto& [name, value] : values) {
    out += (out.empty() ? "" : ", ") + providers::quote_pg_identifier(name);
  }
  return out;
}

// The query text is a description for the log; the provider decides how tables are actually
// listed, and only their names are returned.
json::value list_tables(ProjectCall& call) {
  auto tables = logged(call.context(), call.project(),
                       {"list-tables", "SELECT table_name FROM information_schema.tables"},
                       [&] { return call.provider().list_tables(); });
  json::array names;
  for (const auto& t : tables) names.emplace_back(t.name);
  return json::object{{"tables", std::move(names)}};
}

// count_is_estimate is added only when true, so clients can treat its absence as an exact count.
json::value table_data(ProjectCall& call) {
  providers::RowsPage page = read_page(call, rows_request(call.body()), "table-data");
  json::object answer{{"data", std::move(page.rows)}, {"count", page.count}};
  if (page.count_is_estimate) answer["count_is_estimate"] = true;
  return answer;
}

json::value schema_columns(ProjectCall& call) {
  const std::string table = core::text_field(call.body(), "table");
  if (table.empty()) throw ApiError(400, "table is required");
  // As in list_tables, the logged SQL describes the lookup; the table name is quoted with
  // PostgreSQL rules only for that text.
  auto columns = logged(call.context(), call.project(),
                        {"schema-columns",
                         "SELECT * FROM information_schema.columns WHERE "
                         "table_name = " +
                             providers::quote_pg_identifier(table)},
                        [&] { return call.provider().columns(table); });
  json::array out;
  for (const auto& c : columns) out.push_back(json::value_from(c));
  return json::object{{"columns", std::move(out)}};
}

json::value insert_row(ProjectCall& call) {
  const std::string table = core::text_field(call.body(), "table");
  if (table.empty()) throw ApiError(400, "table is required");
  // The table comes from the top level of the body, while the values come from the payload object.
  const json::object& values = object_field(payload(call.body()), "values");
  return json::object{{"success", true}, {"row", insert_logged(call, table, values, "insert-row")}};
}

json::value update_row(ProjectCall& call) {
  const std::string table = core::text_field(call.body(), "table");
  if (table.empty()) throw ApiError(400, "table is required");
  const json::object& p = payload(call.body());
  const std::string column = core::text_field(p, "match_column");
  if (column.empty()) throw ApiError(400, "match_column is required");
  const auto* match_value = p.if_contains("match_value");
  // Only presence is checked, so a JSON null or any other value is passed on as the match value.
  if (match_value == nullptr) throw ApiError(400, "match_value is required");
  const json::object& values = object_field(p, "values");
  return json::object{
      {"success", true},
      {"row", update_logged(call, table, {{column, *match_value}}, values, "update-row")}};
}

json::value project_stats(ProjectCall& call) {
  providers::Stats stats;
  try {
    // A success records the connection as working; a ProviderError updates the recorded status and
    // is then turned into an ApiError.
    stats = call.provider().stats();
    record_connection_ok(call.context(), call.project().id);
  } catch (const providers::ProviderError& e) {
    record_provider_outcome(call.context(), call.project().id, e);
    throw api_error(e);
  }
  std::optional<std::int64_t> users = stats.user_count;
  // When stats has no user count, it is asked for separately; a missing bucket or user count is
  // reported as 0.
  if (!users) users = auth_user_count(call.provider());
  return json::object{{"table_count", stats.table_count},
                      {"view_count", stats.view_count},
                      {"bucket_count", stats.bucket_count.value_or(0)},
                      {"user_count", users.value_or(0)}};
}

// What the overview shows as the project's reference: the Supabase project ref, the database
// host, or the Firebase project id.
std::string reference_of(ProjectCall& call) {
  // Order: the Supabase ref from the URL, then the host of connection_host, then a stored
  // fallback.
  const Project& p = call.project();
  if (p.db_provider == "supabase") return supabase_project_ref(p.supabase_url);
  if (!p.connection_host.empty()) return url_host(p.connection_host);
  const auto r = call.context().store.execute(
      "SELECT mysql_host, firebase_project_id FROM projects WHERE id = $1", {p.id});
  if (r.rows.empty()) return {};
  // The first non-empty string wins, mysql_host before firebase_project_id; NULL or non-string
  // cells are skipped, and a missing project row gives an empty reference.
  for (const auto& cell : r.rows[0]) {
    if (const auto* s = std::get_if<std::string>(&cell); s && !s->empty()) return *s;
  }
  return {};
}

// A probe that never throws for an unreachable database; it answers with status "unreachable" and
// the error instead.
json::value project_info(ProjectCall& call) {
  const Project& p = call.project();
  json::object answer{{"name", p.name},
                      {"supabase_url", p.supabase_url},
                      {"project_ref", reference_of(call)},
                      {"db_version", ""}};
  try {
    const providers::Stats stats = call.provider().stats();
    answer["status"] = "active";
    answer["db_version"] = stats.server_version;
    record_connection_ok(call.context(), p.id);
  } catch (const providers::ProviderError& e) {
    answer["status"] = "unreachable";
    answer["error"] = e.what();
    // This call is a probe: a time-out here means the database did not answer.
    if (e.kind() == providers::ErrorKind::timeout) {
      record_connection_failure(call.context(), p.id, e.what());
    } else {
      record_provider_outcome(call.context(), p.id, e);
    }
  } catch (const ApiError& e) {
    // Client errors other than 409 are rethrown, while 409 and server errors are reported as
    // unreachable.
    if (e.status < 500 && e.status != 409) throw;
    answer["status"] = "unreachable";
    answer["error"] = e.what();
  }
  return answer;
}

std::string sql_of(ProjectCall& call) {
  const std::string sql = core::raw_text_field(payload(call.body()), "sql");
  // Text made only of whitespace and semicolons counts as empty, so " ;\n" is refused with 400.
  if (sql.find_first_not_of(" \t\r\n;") == std::string::npos) {
    throw ApiError(400, "sql is required");
  }
  return sql;
}

// Runs console SQL and logs it; a statement the database refused comes back as
// {success: false, error, …} with the database's own text.
json::object run_logged_sql(ProjectCall& call, const std::string& action, const std::string& sql) {
  // Every console statement is logged, whether it succeeds, is refused by the database or fails in
  // the provider; provider failures are rethrown as ApiError after logging.
  QueryLog entry{action, sql};
  Stopwatch watch;
  json::object answer;
  try {
    answer = call.provider().run_sql(sql);
  } catch (const providers::ProviderError& e) {
    entry.ok = false;
    entry.error = e.what();
    entry.error_kind = e.kind();
    entry.elapsed_ms = watch.ms();
    log_query(call.context(), call.project(), entry);
    throw api_error(e);
  }
  entry.elapsed_ms = watch.ms();
  // A refusal keeps the database's error text in the log, and a row count is recorded only for a
  // statement that was not refused.
  if (const auto* ok = answer.if_contains("success"); ok && *ok == false) {
    entry.ok = false;
    if (const auto* e = answer.if_contains("error"); e && e->is_string())
      entry.error = e->get_string();
  } else if (const auto* n = answer.if_contains("row_count"); n && n->is_int64()) {
    entry.rows = n->get_int64();
  }
  log_query(call.context(), call.project(), entry);
  return answer;
}

json::value query_exec(ProjectCall& call) {
  const std::string sql = sql_of(call);
  json::object answer = run_logged_sql(call, "query-exec", sql);
  // The schema cache is refreshed only after a successful statement that matches changes_schema.
  if (answer.at("success") == true && changes_schema(sql)) refresh_cache(call);
  return answer;
}

json::value mysql_tables(ProjectCall& call) {
  require_engine(call, "mysql-get-tables", providers::Engine::mysql);
  return list_tables(call);
}

json::value mysql_table_info(ProjectCall& call) {
  require_engine(call, "mysql-get-table-info", providers::Engine::mysql);
  const std::string table = core::text_field(payload(call.body()), "table");
  if (table.empty()) throw ApiError(400, "table is required");
  return json::object{{"columns", mysql_columns(call, table, "mysql-get-table-info")}};
}

json::value mysql_execute(ProjectCall& call) {
  require_engine(call, "mysql-execute-query", providers::Engine::mysql);
  const std::string sql = sql_of(call);
  json::object r = run_logged_sql(call, "mysql-execute-query", sql);
  // Unlike query-exec, a refused statement here becomes a 422 carrying the database's message, or
  // a fixed text when there is none.
  if (r.at("success") == false) {
    // The page reports success for any 2xx answer, so a refused statement is a failure here.
    const auto* e = r.if_contains("error");
    throw ApiError(422, e && e->is_string() ? std::string(e->get_string()) : "The query failed");
  }
  // Adds affected_rows when the provider did not, taking row_count when present and 0 otherwise.
  if (!r.contains("affected_rows"))
    r["affected_rows"] = r.contains("row_count") ? r["row_count"] : 0;
  if (changes_schema(sql)) refresh_cache(call);
  return r;
}

}  // namespace

// Reshapes provider columns into the field names the MySQL page reads, with a JSON null for a
// column that has no default.
json::array mysql_columns(ProjectCall& call, const std::string& table, const std::string& action) {
  auto columns = logged(call.context(), call.project(),
                        {action, "SELECT * FROM information_schema.COLUMNS WHERE TABLE_NAME = " +
                                     providers::quote_pg_identifier(table)},
                        [&] { return call.provider().columns(table); });
  json::array out;
  for (const auto& c : columns) {
    out.push_back(json::object{
        {"name", c.name},
        {"type", c.data_type},
        {"nullable", c.nullable},
        {"isPrimaryKey", c.primary_key},
        {"defaultValue", c.default_value ? json::value(*c.default_value) : json::value(nullptr)},
        {"extra", c.extra}});
  }
  return out;
}

// Every page read is logged under the given action, with text from page_query_text.
providers::RowsPage read_page(ProjectCall& call, const providers::RowsRequest& request,
                              const std::string& action) {
  return logged(call.context(), call.project(), {action, page_query_text(request)},
                [&] { return call.provider().rows(request); });
}

json::object insert_logged(ProjectCall& call, const std::string& table, const json::object& values,
                           const std::string& action) {
  QueryLog entry{action, "INSERT INTO " + providers::quote_pg_identifier(table) + " (" +
                             column_list(values) + ")"};
  // Set before the call; an insert always writes one row.
  entry.rows = 1;
  json::object row = logged(call.context(), call.project(), entry,
                            [&] { return call.provider().insert_row(table, values); });
  // Runs only after the insert returned, so the activity log records only completed inserts.
  log_row_activity(call.context(), call.project(), "insert", table, "Row added to " + table);
  return row;
}

json::object update_logged(ProjectCall& call, const std::string& table, const json::object& match,
                           const json::object& values, const std::string& action) {
  std::string where;
  // The logged placeholders continue after the SET values: with two values and one match column
  // the WHERE reads "col" = $3.
  std::size_t n = values.size();
  for (const auto& [name, value] : match) {
    where += (where.empty() ? "" : " AND ") + providers::quote_pg_identifier(name) + " = $" +
             std::to_string(++n);
  }
  QueryLog entry{action, "UPDATE " + providers::quote_pg_identifier(table) + " SET " +
                             column_list(values) + " WHERE " + where};
  entry.rows = 1;
  json::object row = logged(call.context(), call.project(), entry,
                            [&] { return call.provider().update_row(table, match, values); });
  json::object metadata;
  // Each match name overwrites the key, so with several match columns only the last one is kept.
  for (const auto& [name, value] : match) metadata["match_column"] = name;
  log_row_activity(call.context(), call.project(), "update", table, "Row updated in " + table,
                   std::move(metadata));
  return row;
}

// Uses emplace, so an action name already in the table keeps its first handler.
void add_data_actions(ProjectActionTable& table) {
  table.emplace("list-tables", list_tables);
  table.emplace("table-data", table_data);
  table.emplace("schema-columns", schema_columns);
  table.emplace("insert-row", insert_row);
  table.emplace("update-row", update_row);
  table.emplace("project-stats", project_stats);
  table.emplace("project-info", project_info);
  table.emplace("query-exec", query_exec);
  table.emplace("mysql-get-tables", mysql_tables);
  table.emplace("mysql-get-table-info", mysql_table_info);
  table.emplace("mysql-execute-query", mysql_execute);
}

}  // namespace varnel::functions::proxy
