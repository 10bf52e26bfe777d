/*
 * Finds the table columns that hold a user's key, using foreign keys and a column-name rule.
 * detect_links reads the foreign keys and the candidate columns, then suggest_links merges them:
 * foreign keys first, then name-rule columns only where no foreign key already covers that table
 * and column. links_to narrows the result to links pointing at the entity table. Candidate columns
 * come from the REST description for a hosted project without a management token, from a direct
 * catalogue read on PostgreSQL, and from the SQL endpoint otherwise.
 */
#include "functions/user360/discovery.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "providers/postgres_provider.hpp"
#include "providers/supabase_provider.hpp"

namespace varnel::functions::user360 {
namespace {

namespace json = boost::json;

// Columns of public tables that the name rule may pick: the rule's names all end in _id except
// created_by. Fixed text: no request value is part of it.
constexpr const char* kCandidateColumnsSql = R"SQL(
SELECT c.relname AS table_name, a.attname AS column_name
FROM pg_catalog.pg_attribute a
JOIN pg_catalog.pg_class c ON c.oid = a.attrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'public' AND c.relkind IN ('r','p','v','m','f') AND NOT c.relispartition
  AND a.attnum > 0 AND NOT a.attisdropped
  AND (a.attname LIKE '%\_id' OR a.attname = 'created_by')
ORDER BY 1, a.attnum)SQL";

// "public.users" and "users" are one table.
std::string_view bare(std::string_view table) {
  // Only the public. prefix is stripped. "auth.users" stays as written and never equals "users".
  return table.rfind("public.", 0) == 0 ? table.substr(7) : table;
}

bool same_table(std::string_view a, std::string_view b) { return bare(a) == bare(b); }

// users → user, categories → category; the table name without its schema.
std::string singular(std::string_view table) {
  // Takes the text after the last dot: "public.categories" becomes "categories", then "category".
  // The ies rule needs more than three characters, so "ies" alone only loses its final s.
  std::string name(table.substr(table.rfind('.') == std::string_view::npos ? 0
                                                                           : table.rfind('.') + 1));
  if (name.size() > 3 && name.compare(name.size() - 3, 3, "ies") == 0) {
    return name.substr(0, name.size() - 3) + "y";
  }
  if (name.size() > 1 && name.back() == 's') name.pop_back();
  return name;
}

bool names_a_user(std::string_view column, const std::string& entity_key) {
  static constexpr std::string_view kNames[] = {"user_id",    "owner_id",    "author_id",
                                                "created_by", "profile_id",  "customer_id",
                                                "member_id"};
  // The entity's own key name counts too. For a table "accounts", account_id is accepted alongside
  // the fixed names.
  return column == entity_key || std::find(std::begin(kNames), std::end(kNames), column) !=
                                     std::end(kNames);
}

std::vector<TableColumn> candidate_columns(proxy::ProjectCall& call) {
  providers::Provider& provider = call.provider();
  std::vector<TableColumn> out;
  auto* platform = dynamic_cast<providers::SupabaseProvider*>(&provider);
  // Without a management token there is no SQL, so every column of every described table becomes a
  // candidate. names_a_user filters them later.
  if (platform != nullptr && !platform->has_management_token()) {
    // The OpenAPI description is read once and holds every table's columns.
    for (const auto& table : provider.list_tables()) {
      for (const auto& column : provider.columns(table.name)) out.push_back({table.name, column.name});
    }
    return out;
  }
  auto add_rows = [&](const json::array& rows) {
    for (const auto& r : rows) {
      const auto& row = r.as_object();
      out.push_back({std::string(row.at("table_name").as_string()),
                     std::string(row.at("column_name").as_string())});
    }
  };
  if (auto* pg = dynamic_cast<providers::PostgresProvider*>(&provider)) {
    add_rows(pg->read_fixed(kCandidateColumnsSql));  // one round trip, no console session
    return out;
  }
  // Other providers receive the same statement through run_sql. A failure answer becomes a 502,
  // and an answer without rows gives no candidates.
  const json::object answer = provider.run_sql(kCandidateColumnsSql);
  if (const auto* ok = answer.if_contains("success"); ok && *ok == false) {
    const auto* e = answer.if_contains("error");
    throw core::ApiError(502, "Reading the table columns failed",
                         e && e->is_string() ? std::string(e->get_string()) : "");
  }
  if (const auto* rows = answer.if_contains("rows"); rows && rows->is_array()) {
    add_rows(rows->get_array());
  }
  return out;
}

}  // namespace

std::vector<Suggestion> suggest_links(const std::vector<providers::ForeignKey>& keys,
                                      const std::vector<TableColumn>& columns,
                                      std::string_view entity_table) {
  std::vector<Suggestion> out;
  std::set<std::pair<std::string, std::string>> keyed;
  for (const auto& key : keys) {
    if (key.columns.size() != 1) continue;  // a composite key cannot hold one user's key
    // keyed records the foreign key columns so the name rule does not suggest them a second time.
    keyed.emplace(key.table, key.columns.front());
    // When the referenced table matches the entity table, it is respelled as entity_table.
    // "public.users" then becomes "users", and links_to's exact comparison finds it.
    out.push_back({key.table, key.columns.front(),
                   same_table(key.referenced_table, entity_table) ? std::string(entity_table)
                                                                  : key.referenced_table});
  }
  const std::string entity_key = singular(entity_table) + "_id";
  for (const auto& c : columns) {
    // Columns of the entity table itself are never name-rule links.
    if (same_table(c.table, entity_table) || !names_a_user(c.column, entity_key)) continue;
    // emplace fails on a pair that is already present. Each table and column is therefore
    // suggested once, and never by name when a foreign key covered it.
    if (!keyed.emplace(c.table, c.column).second) continue;
    out.push_back({c.table, c.column, std::string(entity_table)});
  }
  return out;
}

std::vector<Suggestion> links_to(const std::vector<Suggestion>& suggestions,
                                 std::string_view entity_table) {
  std::vector<Suggestion> out;
  for (const auto& s : suggestions) {
    // The comparison is exact string equality; no schema prefix is stripped here.
    if (s.referenced_table == entity_table) out.push_back(s);
  }
  return out;
}

std::vector<Suggestion> detect_links(proxy::ProjectCall& call, std::string_view entity_table) {
  try {
    // Foreign keys are read before candidate columns. An ApiError raised by candidate_columns is
    // not converted and passes through as it is.
    const auto keys = call.provider().foreign_keys();
    return suggest_links(keys, candidate_columns(call), entity_table);
  } catch (const providers::ProviderError& e) {
    throw proxy::api_error(e);
  }
}

}  // namespace varnel::functions::user360
