/*
 * Copies one table's rows into another. plan_copy matches target columns to source columns by
 * name, takes the target's primary key as the match key, and picks an order for paging.
 * copy_within runs one INSERT … SELECT per batch of kBatchRows inside a single database, with an
 * upsert clause in that database's dialect. copy_between reads source pages through one provider
 * and upserts each row through the other. Both report each statement through the StatementLog
 * callback and turn failures into CopyError.
 */
#include "functions/explorer/table_copy.hpp"

#include <algorithm>
#include <chrono>

#include "providers/identifiers.hpp"

namespace varnel::functions::sync {
namespace {

namespace json = boost::json;

bool has_column(const std::vector<providers::ColumnInfo>& columns, const std::string& name) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const providers::ColumnInfo& c) { return c.name == name; });
}

// The separator goes only between items: {"a","b"} gives "a, b", and an empty list gives "".
std::string joined(const std::vector<std::string>& names, const std::string& separator = ", ") {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : separator) + n;
  return out;
}

// Quoting for the database's dialect; a PostgreSQL name without a schema is in public.
struct Dialect {
  // Set from the provider's engine: true only for MySQL, and every other engine gets PostgreSQL
  // quoting.
  bool mysql;
  std::string name(const std::string& n) const {
    return mysql ? providers::quote_mysql_identifier(n) : providers::quote_pg_identifier(n);
  }
  // On PostgreSQL, "sales.orders" is quoted as schema and name separately, and a bare "orders"
  // becomes the quoted public.orders. On MySQL the whole text is quoted as one identifier.
  std::string table(const std::string& t) const {
    if (mysql) return providers::quote_mysql_identifier(t);
    const auto q = providers::split_qualified_name(t);
    return providers::quote_pg_identifier(q.schema.value_or("public")) + "." +
           providers::quote_pg_identifier(q.name);
  }
  std::string names(const std::vector<std::string>& list) const {
    std::vector<std::string> quoted;
    for (const auto& n : list) quoted.push_back(name(n));
    return joined(quoted);
  }
};

// Every copied column outside the key is set from the incoming row. For columns id, name with key
// id, this gives name = EXCLUDED.name on PostgreSQL and name = VALUES(name) on MySQL, with names
// quoted.
std::string upsert_tail(const Dialect& d, const CopyPlan& plan) {
  std::vector<std::string> sets;
  for (const auto& c : plan.columns) {
    if (std::find(plan.key.begin(), plan.key.end(), c) != plan.key.end()) continue;
    sets.push_back(d.mysql ? d.name(c) + " = VALUES(" + d.name(c) + ")"
                           : d.name(c) + " = EXCLUDED." + d.name(c));
  }
  // MySQL's ON DUPLICATE KEY UPDATE needs at least one assignment, and plan.key.front() exists
  // because plan_copy refuses an empty key. PostgreSQL instead skips duplicates with DO NOTHING.
  if (d.mysql) {
    // Key columns only: writing the key onto itself leaves the row as it is.
    if (sets.empty()) sets.push_back(d.name(plan.key.front()) + " = " + d.name(plan.key.front()));
    return " ON DUPLICATE KEY UPDATE " + joined(sets);
  }
  if (sets.empty()) return " ON CONFLICT (" + d.names(plan.key) + ") DO NOTHING";
  return " ON CONFLICT (" + d.names(plan.key) + ") DO UPDATE SET " + joined(sets);
}

// Runs one statement; its failure (as an answer or thrown) becomes a CopyError.
json::object run(providers::Provider& database, const std::string& sql, const StatementLog& log) {
  // The clock starts before the call, so the elapsed time of a failed statement is logged too.
  const auto started = std::chrono::steady_clock::now();
  CopyStatement entry;
  entry.sql = sql;
  // finish runs once on each of the three paths: a thrown provider error, an answer whose success
  // is false, or success.
  auto finish = [&] {
    entry.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
    log(entry);
  };
  json::object answer;
  try {
    answer = database.run_sql(sql);
  } catch (const providers::ProviderError& e) {
    entry.ok = false;
    entry.error = e.what();
    finish();
    throw CopyError(e.what());
  }
  // A provider can answer normally yet report failure in the body. Only an explicit boolean false
  // counts, and a missing or non-string error text is logged as "failed".
  if (const auto* ok = answer.if_contains("success"); ok && ok->is_bool() && !ok->as_bool()) {
    entry.ok = false;
    const auto* error = answer.if_contains("error");
    entry.error = error && error->is_string() ? std::string(error->as_string()) : "failed";
    finish();
    throw CopyError(entry.error);
  }
  finish();
  return answer;
}

// Reads column n of the first row of the count query, whether it arrives as signed, unsigned, text
// or floating point. No rows counts as 0.
std::int64_t count_of(const json::object& answer) {
  const auto* rows = answer.if_contains("rows");
  if (rows == nullptr || !rows->is_array() || rows->as_array().empty()) return 0;
  const json::value& n = rows->as_array().front().as_object().at("n");
  if (n.is_int64()) return n.as_int64();
  if (n.is_uint64()) return static_cast<std::int64_t>(n.as_uint64());
  if (n.is_string()) return std::stoll(std::string(n.as_string()));
  return static_cast<std::int64_t>(n.to_number<double>());
}

bool is_key(const CopyPlan& plan, const std::string& column) {
  return std::find(plan.key.begin(), plan.key.end(), column) != plan.key.end();
}

// This is a substring test on both type names, so types such as varbinary or longblob also count
// as binary.
bool is_binary(const providers::ColumnInfo& c) {
  for (const char* word : {"bytea", "blob", "binary"}) {
    if (c.data_type.find(word) != std::string::npos || c.udt_name.find(word) != std::string::npos)
      return true;
  }
  return false;
}

// Updates the row with this key, or inserts it when there is none.
void upsert_row(providers::Provider& target, const std::string& table, const json::object& key,
                const json::object& values) {
  // An update is tried first, and only not_found falls through to an insert. With no non-key
  // values there is nothing to update, so the row goes straight to insert.
  if (!values.empty()) {
    try {
      target.update_row(table, key, values);
      return;
    } catch (const providers::ProviderError& e) {
      if (e.kind() != providers::ErrorKind::not_found) throw;
    }
  }
  json::object row = key;
  for (const auto& [name, value] : values) row[name] = value;
  try {
    target.insert_row(table, row);
  } catch (const providers::ProviderError& e) {
    // A key-only row that is there already is already up to date.
    if (!values.empty() || e.kind() != providers::ErrorKind::conflict) throw;
  }
}

}  // namespace

// source_key keeps the source's primary key for paging. plan.columns follows the target's column
// order and keeps only names the source also has. Example: source (id PK, name, note) and target
// (id PK, name, created) give columns id, name, key id and order id.
CopyPlan plan_copy(const std::vector<providers::ColumnInfo>& source,
                   const std::vector<providers::ColumnInfo>& target,
                   const std::string& target_table) {
  CopyPlan plan;
  std::vector<std::string> source_key;
  for (const auto& c : source) {
    if (c.primary_key) source_key.push_back(c.name);
  }
  for (const auto& c : target) {
    if (c.primary_key) plan.key.push_back(c.name);
    if (has_column(source, c.name)) plan.columns.push_back(c.name);
  }
  if (plan.key.empty()) {
    throw CopyError("Target table " + target_table +
                    " has no primary key, so copied rows cannot be matched on a re-run.");
  }
  std::vector<std::string> missing;
  for (const auto& k : plan.key) {
    if (!has_column(source, k)) missing.push_back(k);
  }
  if (!missing.empty()) {
    throw CopyError("The source table has no column " + joined(missing) +
                    " for the target's primary key.");
  }
  // With no source key, ordering by every copied column still gives the OFFSET pages a fixed
  // order.
  plan.order = source_key.empty() ? plan.columns : source_key;
  return plan;
}

std::int64_t copy_within(providers::Provider& database, const std::string& source_table,
                         const std::string& target_table, const CopyPlan& plan,
                         const StatementLog& log) {
  const Dialect d{database.engine() == providers::Engine::mysql};
  const std::string source = d.table(source_table);
  const std::string total_sql = "SELECT count(*) AS n FROM " + source;
  // The total is counted once, before copying, and copied is computed from it rather than from
  // each answer. Example: 2500 rows give offsets 0, 1000 and 2000, and 1000 + 1000 + 500 copied.
  // Rows added to the source later are not copied by this run.
  const std::int64_t total = count_of(run(database, total_sql, log));
  const std::string columns = d.names(plan.columns);
  // Each batch takes a LIMIT/OFFSET slice as a derived table named batch and inserts it with the
  // upsert clause, so rows already in the target are updated in place.
  const std::string insert = "INSERT INTO " + d.table(target_table) + " (" + columns + ") SELECT " +
                             columns + " FROM (SELECT " + columns + " FROM " + source +
                             " ORDER BY " + d.names(plan.order) + " LIMIT " +
                             std::to_string(kBatchRows) + " OFFSET ";
  const std::string tail = ") AS batch" + upsert_tail(d, plan);
  std::int64_t copied = 0;
  for (std::int64_t offset = 0; offset < total; offset += kBatchRows) {
    run(database, insert + std::to_string(offset) + tail, log);
    copied += std::min(kBatchRows, total - offset);
  }
  return copied;
}

std::int64_t copy_between(providers::Provider& source, providers::Provider& target,
                          const std::string& source_table, const std::string& target_table,
                          const std::vector<providers::ColumnInfo>& source_columns,
                          const CopyPlan& plan, const StatementLog& log) {
  // The copy is refused before any row is written if a binary source column is among the copied
  // ones.
  for (const auto& c : source_columns) {
    if (is_binary(c) &&
        std::find(plan.columns.begin(), plan.columns.end(), c.name) != plan.columns.end()) {
      throw CopyError("Column " + c.name +
                      " holds binary data, which is copied only between tables of one project.");
    }
  }
  const Dialect d{target.engine() == providers::Engine::mysql};
  // What the log shows for a batch: the statement's form, never the values.
  const std::string text = "UPSERT INTO " + d.table(target_table) + " (" + d.names(plan.columns) +
                           ") FROM " + source_table + " BY " + d.names(plan.key);
  std::int64_t copied = 0;
  // The loop stops at the first page shorter than kBatchRows. A source of exactly 2000 rows reads
  // a third, empty page, which is not logged because it copied nothing and did not fail.
  for (std::int64_t offset = 0;; offset += kBatchRows) {
    const auto started = std::chrono::steady_clock::now();
    CopyStatement entry;
    entry.sql = text + " OFFSET " + std::to_string(offset);
    std::int64_t rows = 0;
    try {
      providers::RowsRequest request;
      request.table = source_table;
      request.limit = kBatchRows;
      request.offset = offset;
      request.with_count = false;
      const providers::RowsPage page = source.rows(request);
      for (const auto& row : page.rows) {
        json::object key, values;
        for (const auto& column : plan.columns) {
          // A column missing from a source row is written as null. Key columns form the match key,
          // and the others form the values to update.
          const json::value* v = row.as_object().if_contains(column);
          (is_key(plan, column) ? key : values)[column] = v ? *v : json::value(nullptr);
        }
        upsert_row(target, target_table, key, values);
        ++rows;
      }
    } catch (const providers::ProviderError& e) {
      // Rows of this page written before the failure stay in the target, and the CopyError below
      // ends the copy.
      entry.ok = false;
      entry.error = e.what();
    }
    entry.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
    if (rows > 0 || !entry.ok) log(entry);
    copied += rows;
    if (!entry.ok) throw CopyError(entry.error);
    if (rows < kBatchRows) break;
  }
  return copied;
}

}  // namespace varnel::functions::sync
