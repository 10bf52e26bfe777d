/*
 * Builds a SchemaGraph from the rows of catalogue queries for Postgres or MySQL, or from a
 * document database's schema object, and turns any graph back into JSON. The four query functions
 * return the SQL whose column aliases graph_from_rows reads; the caller runs them and passes the
 * rows in, together with foreign keys fetched separately. The small readers in the anonymous
 * namespace accept one field arriving as a bool, a number or a string, so both dialects' rows go
 * through the same code. graph_json flattens each foreign key into per-column pairs and also emits
 * a graph-wide relationships list.
 */
#include "functions/schema/schema_graph.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace varnel::functions::schema {
namespace {

namespace json = boost::json;
using providers::SqlDialect;

// Absent or null gives an empty string, and a string comes back unchanged. Any other value is
// serialized as JSON text, so the number 5 becomes "5".
std::string text_of(const json::object& row, std::string_view key) {
  const auto* v = row.if_contains(key);
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string()) return std::string(v->get_string());
  return json::serialize(*v);
}

// Unlike text_of, this keeps absent or null (nullopt) apart from a real empty string. A default of
// '' must not read as "no default".
std::optional<std::string> optional_text(const json::object& row, std::string_view key) {
  const auto* v = row.if_contains(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return text_of(row, key);
}

// A double is truncated toward zero. A string goes through stoll, so "42" gives 42 and "12abc"
// gives 12. Text with no leading number throws, is caught and gives nullopt. A null value falls
// through to the final nullopt.
std::optional<std::int64_t> number_of(const json::object& row, std::string_view key) {
  const auto* v = row.if_contains(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
  if (v->is_string()) {
    try {
      return std::stoll(std::string(v->get_string()));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Checks in order: a bool as is, then any value that reads as a number (0 is false, "1" is true),
// then the words "t", "true" and "YES". Anything else, such as "f" or "NO", is false.
bool flag_of(const json::object& row, std::string_view key) {
  const auto* v = row.if_contains(key);
  if (v == nullptr || v->is_null()) return false;
  if (v->is_bool()) return v->get_bool();
  if (const auto n = number_of(row, key)) return *n != 0;
  const std::string t = text_of(row, key);
  return t == "t" || t == "true" || t == "YES";
}

// Non-string elements are skipped, so the result can be shorter than the array. A missing key or a
// non-array gives an empty list.
std::vector<std::string> names_of(const json::object& row, std::string_view key) {
  std::vector<std::string> out;
  const auto* v = row.if_contains(key);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& name : v->get_array()) {
    if (name.is_string()) out.emplace_back(name.get_string());
  }
  return out;
}

// The cast to unsigned char keeps tolower's argument in range for bytes above 127.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The literal false is primary_key; graph_from_rows sets it from pk_position. The rfind(..., 0)
// test is a prefix check.
GraphColumn pg_column(const json::object& row) {
  GraphColumn column{text_of(row, "column_name"), text_of(row, "type"),
                     flag_of(row, "nullable"),    false,
                     optional_text(row, "default_value"), flag_of(row, "identity")};
  // A serial column's sequence is the database's own business: it is an identity column.
  if (column.default_value && column.default_value->rfind("nextval(", 0) == 0) {
    column.identity = true;
    column.default_value.reset();
  }
  return column;
}

// extra is lowercased so the substring tests below match whatever case the server reports.
GraphColumn mysql_column(const json::object& row) {
  const std::string extra = lower(text_of(row, "extra"));
  GraphColumn column{text_of(row, "column_name"), text_of(row, "type"),
                     text_of(row, "is_nullable") == "YES", false,
                     optional_text(row, "default_value"),
                     extra.find("auto_increment") != std::string::npos};
  // MariaDB spells "no default" on a nullable column as the text NULL; a generated column's
  // expression is not a default.
  if (column.default_value && *column.default_value == "NULL") column.default_value.reset();
  // "default_generated" also contains "generated" but marks an expression default, which is kept;
  // only other generated columns lose their default.
  if (extra.find("generated") != std::string::npos &&
      extra.find("default_generated") == std::string::npos) {
    column.default_value.reset();
  }
  return column;
}

}  // namespace

// A linear, case-sensitive search that returns the first column with that name, or nullptr.
const GraphColumn* GraphTable::column(std::string_view wanted) const {
  for (const auto& c : columns) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

// Same linear, exact-name search over tables; nullptr when absent.
const GraphTable* SchemaGraph::table(std::string_view wanted) const {
  for (const auto& t : tables) {
    if (t.name == wanted) return &t;
  }
  return nullptr;
}

// Covers the public schema's ordinary and partitioned tables, but not partitions themselves. A
// generated column gets a null default_value. pk_position is the column's 1-based place in the
// primary key, or null. A negative reltuples yields a null row_estimate.
std::string_view pg_columns_sql() {
  return R"SQL(
SELECT c.relname AS table_name, a.attname AS column_name,
  pg_catalog.format_type(a.atttypid, a.atttypmod) AS type,
  NOT a.attnotnull AS nullable,
  CASE WHEN a.attgenerated = '' THEN pg_catalog.pg_get_expr(d.adbin, d.adrelid) END
    AS default_value,
  a.attidentity <> '' AS identity,
  array_position(pk.conkey, a.attnum) AS pk_position,
  CASE WHEN c.reltuples >= 0 THEN c.reltuples::bigint END AS row_estimate
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
LEFT JOIN pg_catalog.pg_constraint pk ON pk.conrelid = c.oid AND pk.contype = 'p'
WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND NOT c.relispartition
ORDER BY c.relname, a.attnum)SQL";
}

// Keeps only non-primary btree indexes with no expression and no predicate. The indkey-zero test
// excludes expression columns, and ord <= indnkeyatts drops INCLUDE columns, so only key columns
// are listed in key order.
std::string_view pg_indexes_sql() {
  return R"SQL(
SELECT t.relname AS table_name, i.relname AS name, ix.indisunique AS is_unique,
  ARRAY(SELECT a.attname FROM unnest(ix.indkey::int2[]) WITH ORDINALITY k(n, ord)
        JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.n
        WHERE k.ord <= ix.indnkeyatts ORDER BY k.ord)::text[] AS columns
FROM pg_catalog.pg_index ix
JOIN pg_catalog.pg_class i ON i.oid = ix.indexrelid
JOIN pg_catalog.pg_am am ON am.oid = i.relam
JOIN pg_catalog.pg_class t ON t.oid = ix.indrelid
JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace
WHERE n.nspname = 'public' AND t.relkind IN ('r', 'p') AND NOT t.relispartition
  AND NOT ix.indisprimary AND ix.indexprs IS NULL AND ix.indpred IS NULL
  AND am.amname = 'btree' AND NOT (0 = ANY (ix.indkey::int2[]))
ORDER BY 1, 2)SQL";
}

// Base tables of the connection's current database only. SEQ_IN_INDEX of the PRIMARY index becomes
// pk_position.
std::string_view mysql_columns_sql() {
  return R"SQL(
SELECT c.TABLE_NAME AS table_name, c.COLUMN_NAME AS column_name, c.COLUMN_TYPE AS type,
  c.IS_NULLABLE AS is_nullable, c.COLUMN_DEFAULT AS default_value, c.EXTRA AS extra,
  k.SEQ_IN_INDEX AS pk_position, t.TABLE_ROWS AS row_estimate
FROM information_schema.COLUMNS c
JOIN information_schema.TABLES t ON t.TABLE_SCHEMA = c.TABLE_SCHEMA
  AND t.TABLE_NAME = c.TABLE_NAME AND t.TABLE_TYPE = 'BASE TABLE'
LEFT JOIN information_schema.STATISTICS k ON k.TABLE_SCHEMA = c.TABLE_SCHEMA
  AND k.TABLE_NAME = c.TABLE_NAME AND k.INDEX_NAME = 'PRIMARY' AND k.COLUMN_NAME = c.COLUMN_NAME
WHERE c.TABLE_SCHEMA = DATABASE()
ORDER BY c.TABLE_NAME, c.ORDINAL_POSITION)SQL";
}

// Returns one row per indexed column, ordered so each index's rows are consecutive and in key
// order. graph_from_rows depends on that grouping.
std::string_view mysql_indexes_sql() {
  return R"SQL(
SELECT TABLE_NAME AS table_name, INDEX_NAME AS name, NON_UNIQUE AS non_unique,
  COLUMN_NAME AS column_name
FROM information_schema.STATISTICS
WHERE TABLE_SCHEMA = DATABASE() AND INDEX_NAME <> 'PRIMARY' AND INDEX_TYPE = 'BTREE'
ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX)SQL";
}

// at maps a table name to its slot in graph.tables. key_order runs parallel to tables and maps
// primary-key position to column name. Tables keep the order of their first column row, and
// row_estimate comes from that first row.
SchemaGraph graph_from_rows(SqlDialect dialect, const json::array& columns,
                            const json::array& indexes,
                            const std::vector<providers::ForeignKey>& foreign_keys) {
  SchemaGraph graph;
  graph.dialect = dialect;
  std::map<std::string, std::size_t, std::less<>> at;
  std::vector<std::map<std::int64_t, std::string>> key_order;
  for (const auto& r : columns) {
    if (!r.is_object()) continue;
    const auto& row = r.get_object();
    const std::string table = text_of(row, "table_name");
    auto [it, added] = at.emplace(table, graph.tables.size());
    if (added) {
      graph.tables.push_back(GraphTable{table, {}, {}, {}, {}, number_of(row, "row_estimate")});
      key_order.emplace_back();
    }
    GraphColumn column = dialect == SqlDialect::postgres ? pg_column(row) : mysql_column(row);
    // Positions are sorted by the map, not by row order. For example, id at position 2 and org at
    // position 1 give primary_keys [org, id]. A repeated position overwrites the earlier name.
    if (const auto position = number_of(row, "pk_position")) {
      column.primary_key = true;
      key_order[it->second][*position] = column.name;
    }
    graph.tables[it->second].columns.push_back(std::move(column));
  }
  for (std::size_t i = 0; i < graph.tables.size(); ++i) {
    for (auto& [position, name] : key_order[i]) graph.tables[i].primary_keys.push_back(name);
  }
  for (const auto& r : indexes) {
    if (!r.is_object()) continue;
    const auto& row = r.get_object();
    // Index rows for a table with no column rows are dropped, and the same holds for foreign keys
    // below.
    const auto it = at.find(text_of(row, "table_name"));
    if (it == at.end()) continue;
    auto& list = graph.tables[it->second].indexes;
    const std::string name = text_of(row, "name");
    if (dialect == SqlDialect::postgres) {
      list.push_back(GraphIndex{name, names_of(row, "columns"), flag_of(row, "is_unique")});
      continue;
    }
    // MySQL: one row per indexed column, in key order.
    if (list.empty() || list.back().name != name) {
      list.push_back(GraphIndex{name, {}, !flag_of(row, "non_unique")});
    }
    // A NULL COLUMN_NAME reads as "", which the erase below detects.
    list.back().columns.push_back(text_of(row, "column_name"));
  }
  for (auto& table : graph.tables) {
    // A functional index (MySQL) has no column name: it is not a plain-column index.
    std::erase_if(table.indexes, [](const GraphIndex& index) {
      return std::any_of(index.columns.begin(), index.columns.end(),
                         [](const std::string& c) { return c.empty(); });
    });
  }
  for (const auto& key : foreign_keys) {
    if (const auto it = at.find(key.table); it != at.end()) {
      graph.tables[it->second].foreign_keys.push_back(key);
    }
  }
  return graph;
}

// Expects "columnsByTable" as an object from table name to an array of field objects. The note is
// set before the early return, so even an empty graph carries it. The dialect stays at its
// default, and no indexes, foreign keys, defaults or identity flags are produced.
SchemaGraph document_graph(const json::object& schema) {
  SchemaGraph graph;
  graph.note = std::string(kDocumentDatabaseNote);
  const auto* by_table = schema.if_contains("columnsByTable");
  if (by_table == nullptr || !by_table->is_object()) return graph;
  for (const auto& [name, fields] : by_table->get_object()) {
    GraphTable table{std::string(name), {}, {}, {}, {}, std::nullopt};
    if (fields.is_array()) {
      for (const auto& f : fields.get_array()) {
        if (!f.is_object()) continue;
        const auto& field = f.get_object();
        const std::string extra = text_of(field, "extra");
        // A field is nullable unless extra starts with "not null". It is a primary key if "primary
        // key" appears anywhere in extra, and key order follows field order.
        GraphColumn column{text_of(field, "column_name"), text_of(field, "data_type"),
                           extra.rfind("not null", 0) != 0, false, std::nullopt, false};
        column.primary_key = extra.find("primary key") != std::string::npos;
        if (column.primary_key) table.primary_keys.push_back(column.name);
        table.columns.push_back(std::move(column));
      }
    }
    graph.tables.push_back(std::move(table));
  }
  return graph;
}

// The shape returned is {tables, relationships, note?}, and "note" is present only when the graph
// has one.
json::object graph_json(const SchemaGraph& graph) {
  json::array tables;
  json::array relationships;
  for (const auto& table : graph.tables) {
    json::array columns;
    for (const auto& c : table.columns) {
      columns.push_back(json::object{
          {"name", c.name},
          {"type", c.type},
          {"nullable", c.nullable},
          {"is_primary_key", c.primary_key},
          {"default_value", c.default_value ? json::value(*c.default_value) : json::value(nullptr)},
          {"identity", c.identity}});
    }
    json::array keys;
    for (const auto& key : table.foreign_keys) {
      // Pairs past the shorter list are dropped. For example, a key (a, b) referencing (x, y)
      // yields two entries and two relationships, both carrying the same constraint name.
      const std::size_t pairs = std::min(key.columns.size(), key.referenced_columns.size());
      for (std::size_t i = 0; i < pairs; ++i) {
        keys.push_back(json::object{{"column", key.columns[i]},
                                    {"references_table", key.referenced_table},
                                    {"references_column", key.referenced_columns[i]},
                                    {"constraint", key.name}});
        relationships.push_back(json::object{
            {"from", {{"table", table.name}, {"column", key.columns[i]}}},
            {"to", {{"table", key.referenced_table}, {"column", key.referenced_columns[i]}}}});
      }
    }
    json::array indexes;
    for (const auto& index : table.indexes) {
      json::array names;
      for (const auto& c : index.columns) names.emplace_back(c);
      indexes.push_back(
          json::object{{"name", index.name}, {"columns", std::move(names)}, {"unique", index.unique}});
    }
    json::array primary_keys;
    for (const auto& k : table.primary_keys) primary_keys.emplace_back(k);
    tables.push_back(json::object{
        {"name", table.name},
        {"columns", std::move(columns)},
        {"primary_keys", std::move(primary_keys)},
        {"foreign_keys", std::move(keys)},
        {"indexes", std::move(indexes)},
        {"row_estimate",
         table.row_estimate ? json::value(*table.row_estimate) : json::value(nullptr)}});
  }
  json::object out{{"tables", std::move(tables)}, {"relationships", std::move(relationships)}};
  if (!graph.note.empty()) out["note"] = graph.note;
  return out;
}

}  // namespace varnel::functions::schema
