/*
 * Builds ForeignKey lists in two ways. The first reads rows of a PostgreSQL catalog query,
 * pg_foreign_keys_sql, whose result columns foreign_keys_from_rows picks out by name. The second
 * reads an OpenAPI description whose column descriptions carry <fk table='…' column='…'/> notes.
 * Missing or mistyped fields become empty strings or lists rather than errors.
 */
#include "providers/foreign_keys.hpp"

#include <algorithm>
#include <string>
#include <tuple>

namespace varnel::providers {
namespace {

namespace json = boost::json;

// Missing or non-string values give an empty string, so a malformed row still yields a ForeignKey
// with empty parts.
std::string text_of(const json::object& row, std::string_view key) {
  const auto* v = row.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Non-string items are skipped, so the list can be shorter than the array.
std::vector<std::string> names_of(const json::object& row, std::string_view key) {
  std::vector<std::string> out;
  const auto* v = row.if_contains(key);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& name : v->get_array()) {
    if (name.is_string()) out.emplace_back(name.get_string());
  }
  return out;
}

// The value of attribute `name` in a note such as <fk table='users' column='id'/>.
std::string attribute(std::string_view note, std::string_view name) {
  // Only single-quoted values are matched. For name "table" the key is "table='", and the text
  // from after it to the next quote gives "users"; an unclosed quote gives an empty string.
  const std::string key = std::string(name) + "='";
  const auto at = note.find(key);
  if (at == std::string_view::npos) return {};
  const auto start = at + key.size();
  const auto end = note.find('\'', start);
  return end == std::string_view::npos ? std::string() : std::string(note.substr(start, end - start));
}

}  // namespace

// Covers constraints whose source table is in the public schema. A referenced table outside public
// is prefixed with its schema. WITH ORDINALITY keeps names in key order, so columns[i] pairs with
// referenced_columns[i].
std::string_view pg_foreign_keys_sql() {
  return R"SQL(
SELECT con.conname AS name, src.relname AS table_name,
  CASE WHEN tn.nspname = 'public' THEN tgt.relname ELSE tn.nspname || '.' || tgt.relname END
    AS referenced_table,
  ARRAY(SELECT a.attname FROM unnest(con.conkey) WITH ORDINALITY k(n, ord)
        JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.n
        ORDER BY k.ord)::text[] AS columns,
  ARRAY(SELECT a.attname FROM unnest(con.confkey) WITH ORDINALITY k(n, ord)
        JOIN pg_catalog.pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.n
        ORDER BY k.ord)::text[] AS referenced_columns
FROM pg_catalog.pg_constraint con
JOIN pg_catalog.pg_class src ON src.oid = con.conrelid
JOIN pg_catalog.pg_namespace sn ON sn.oid = src.relnamespace
JOIN pg_catalog.pg_class tgt ON tgt.oid = con.confrelid
JOIN pg_catalog.pg_namespace tn ON tn.oid = tgt.relnamespace
WHERE con.contype = 'f' AND sn.nspname = 'public'
ORDER BY 2, 1)SQL";
}

std::vector<ForeignKey> foreign_keys_from_rows(const json::array& rows) {
  std::vector<ForeignKey> out;
  for (const auto& r : rows) {
    if (!r.is_object()) continue;
    const auto& row = r.get_object();
    out.push_back(ForeignKey{text_of(row, "table_name"), names_of(row, "columns"),
                             text_of(row, "referenced_table"),
                             names_of(row, "referenced_columns"), text_of(row, "name")});
  }
  return out;
}

std::vector<ForeignKey> foreign_keys_from_openapi(const json::object& description) {
  std::vector<ForeignKey> out;
  const auto* defs = description.if_contains("definitions");
  if (defs == nullptr || !defs->is_object()) return out;
  for (const auto& [table, def] : defs->get_object()) {
    const auto* props = def.is_object() ? def.get_object().if_contains("properties") : nullptr;
    if (props == nullptr || !props->is_object()) continue;
    for (const auto& [column, prop] : props->get_object()) {
      const auto* d = prop.is_object() ? prop.get_object().if_contains("description") : nullptr;
      if (d == nullptr || !d->is_string()) continue;
      const std::string_view text = d->get_string();
      // Every <fk note in a description is read, so one column can yield several keys; searching
      // from at + 1 moves past the current match.
      for (auto at = text.find("<fk "); at != std::string_view::npos;
           at = text.find("<fk ", at + 1)) {
        // With no "/>" after the note, find returns npos and substr clamps, so the note runs to
        // the end of the text.
        const std::string_view note = text.substr(at, text.find("/>", at) - at);
        const std::string target = attribute(note, "table");
        const std::string target_column = attribute(note, "column");
        if (target.empty() || target_column.empty()) continue;
        // The name is built from the source, e.g. table orders and column user_id give
        // orders_user_id_fkey.
        const std::string name = std::string(table) + "_" + std::string(column) + "_fkey";
        out.push_back(ForeignKey{std::string(table), {std::string(column)}, target,
                                 {target_column}, name});
      }
    }
  }
  // Sorting by table, then name, makes the output order independent of the key order in the
  // definitions object.
  std::sort(out.begin(), out.end(), [](const ForeignKey& a, const ForeignKey& b) {
    return std::tie(a.table, a.name) < std::tie(b.table, b.name);
  });
  return out;
}

}  // namespace varnel::providers
