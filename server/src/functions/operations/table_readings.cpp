/*
 * Reads one change signal per table of a project, picking the read by engine. read_tables
 * dispatches as follows. A direct Postgres connection gives insert, update and delete counters.
 * Supabase reads pg_stat_user_tables when a management token exists, and otherwise takes an exact
 * row count per table over REST. MySQL lists base tables with AUTO_INCREMENT and counts the
 * smaller ones in one UNION ALL. MongoDB and Firebase use the counts their table listing reports.
 * answer_rows and int_of read run_sql answers leniently and turn a refused statement into a
 * ProviderError.
 */
#include "functions/operations/table_readings.hpp"

#include <string>

#include "providers/identifiers.hpp"
#include "providers/postgres_provider.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::functions::notify {
namespace {

namespace json = boost::json;
using providers::ErrorKind;
using providers::ProviderError;

// nullopt means unknown, which is kept apart from 0. Doubles truncate, so 3.9 gives 3. A string
// must parse in full: "12" gives 12, while "12a", "" or an out-of-range number give nullopt.
std::optional<std::int64_t> int_of(const json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
  if (v->is_string()) {
    const std::string text(v->get_string());
    if (text.empty()) return std::nullopt;
    try {
      std::size_t used = 0;
      const long long n = std::stoll(text, &used);
      if (used == text.size()) return n;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// The rows of a run_sql answer (kept by the caller); its failure as a ProviderError.
const json::array& answer_rows(const json::object& answer) {
  // Only an explicit success:false throws, and an answer without that field counts as success.
  if (const auto* ok = answer.if_contains("success"); ok && ok->is_bool() && !ok->get_bool()) {
    const auto* error = answer.if_contains("error");
    throw ProviderError(ErrorKind::query_failed, error && error->is_string()
                                                     ? std::string(error->get_string())
                                                     : "The database refused the statement");
  }
  // The static empty array keeps the returned reference valid when rows are missing; otherwise the
  // reference points into the answer.
  static const json::array none;
  const auto* rows = answer.if_contains("rows");
  return rows && rows->is_array() ? rows->get_array() : none;
}

// A missing or non-string value gives empty text, and callers skip rows whose name comes out
// empty.
std::string text_of(const json::object& row, std::string_view key) {
  const auto* v = row.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

constexpr const char* kPgCounters =
    "SELECT schemaname, relname, n_tup_ins, n_tup_upd, n_tup_del FROM "
    "pg_catalog.pg_stat_user_tables WHERE schemaname = 'public'";

// Only the counters are copied, so row_count and auto_increment stay unset for this path.
std::vector<TableReading> from_activity(const std::vector<providers::TableActivity>& tables) {
  std::vector<TableReading> out;
  for (const auto& t : tables) {
    TableReading r;
    r.table = t.table;
    r.inserted = t.inserted;
    r.updated = t.updated;
    r.deleted = t.deleted;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<TableReading> supabase_readings(providers::SupabaseProvider& supabase) {
  std::vector<TableReading> out;
  if (supabase.has_management_token()) {
    const json::object answer = supabase.run_sql(kPgCounters);
    for (const auto& item : answer_rows(answer)) {
      if (!item.is_object()) continue;
      const auto& row = item.get_object();
      TableReading r;
      r.table = text_of(row, "relname");
      r.inserted = int_of(row.if_contains("n_tup_ins"));
      r.updated = int_of(row.if_contains("n_tup_upd"));
      r.deleted = int_of(row.if_contains("n_tup_del"));
      // Rows without a relname are dropped.
      if (!r.table.empty()) out.push_back(std::move(r));
    }
    return out;
  }
  // REST access only: an exact count per table.
  for (const auto& table : supabase.list_tables()) {
    // Views are skipped. limit 1 is enough because only the count is wanted, and an estimated
    // count leaves row_count unset.
    if (table.type == "VIEW") continue;
    providers::RowsRequest request;
    request.table = table.name;
    request.limit = 1;
    const auto page = supabase.rows(request);
    TableReading r;
    r.table = table.name;
    if (!page.count_is_estimate) r.row_count = page.count;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<TableReading> mysql_readings(providers::Provider& mysql) {
  // MySQL 8 caches these statistics for a day unless the session asks for fresh ones; MariaDB
  // has no such variable and always reads them fresh.
  const bool has_expiry =
      !answer_rows(mysql.run_sql("SHOW VARIABLES LIKE 'information_schema_stats_expiry'")).empty();
  // The SET, when present, is sent in the same run_sql call as the SELECT.
  const std::string listing =
      std::string(has_expiry ? "SET SESSION information_schema_stats_expiry = 0; " : "") +
      "SELECT TABLE_NAME AS name, AUTO_INCREMENT AS next_id, TABLE_ROWS AS estimate "
      "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
      "AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME";
  std::vector<TableReading> out;
  std::string counts;
  const json::object tables = mysql.run_sql(listing);
  for (const auto& item : answer_rows(tables)) {
    if (!item.is_object()) continue;
    const auto& row = item.get_object();
    TableReading r;
    r.table = text_of(row, "name");
    if (r.table.empty()) continue;
    r.auto_increment = int_of(row.if_contains("next_id"));
    // A missing estimate reads as 0 and is counted. An estimate of 99,999 is counted, while
    // 100,000 leaves row_count unset.
    if (int_of(row.if_contains("estimate")).value_or(0) < kMaxCountedRows) {
      // The position, not the name, travels in the answer; the name comes from the catalogue
      // and is quoted.
      counts += std::string(counts.empty() ? "" : " UNION ALL ") + "SELECT " +
                std::to_string(out.size()) + " AS i, COUNT(*) AS n FROM " +
                providers::quote_mysql_identifier(r.table);
    }
    out.push_back(std::move(r));
  }
  // When every table is too large, no second statement is sent.
  if (!counts.empty()) {
    const json::object counted = mysql.run_sql(counts);
    for (const auto& item : answer_rows(counted)) {
      if (!item.is_object()) continue;
      const auto i = int_of(item.get_object().if_contains("i"));
      // Rows whose index is missing, negative or past the end are ignored.
      if (i && *i >= 0 && static_cast<std::size_t>(*i) < out.size()) {
        out[static_cast<std::size_t>(*i)].row_count = int_of(item.get_object().if_contains("n"));
      }
    }
  }
  return out;
}

// Collections with their counts (MongoDB's estimate, Firestore's count aggregation).
std::vector<TableReading> document_readings(providers::Provider& provider) {
  std::vector<TableReading> out;
  for (const auto& table : provider.list_tables()) {
    TableReading r;
    r.table = table.name;
    // The count is taken as the listing gives it, estimate or not.
    r.row_count = table.row_count;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<TableReading> read_tables(providers::Provider& provider, providers::Kind kind) {
  switch (provider.engine()) {
    case providers::Engine::postgres:
      // Both provider types report the postgres engine, so PostgresProvider is tried first. The
      // Supabase kind limits the counters to the public schema, and other kinds pass an empty
      // schema.
      if (auto* pg = dynamic_cast<providers::PostgresProvider*>(&provider)) {
        return from_activity(pg->table_activity(kind == providers::Kind::supabase ? "public" : ""));
      }
      if (auto* supabase = dynamic_cast<providers::SupabaseProvider*>(&provider)) {
        return supabase_readings(*supabase);
      }
      // A postgres-engine provider of neither type ends here.
      throw ProviderError(ErrorKind::unsupported, "Change detection is not available here");
    case providers::Engine::mysql:
      return mysql_readings(provider);
    case providers::Engine::mongodb:
    case providers::Engine::firebase:
      return document_readings(provider);
  }
  // Reached only for an engine value outside the cases listed.
  throw ProviderError(ErrorKind::unsupported, "Change detection is not available here");
}

}  // namespace varnel::functions::notify
