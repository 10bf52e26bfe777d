/*
 * Compares two schema graphs and plans the DDL that brings the target up to the source without
 * dropping anything. Planner walks the source tables: it creates missing tables, adds missing
 * columns and changes the type or nullability of shared ones, then adds missing indexes and
 * foreign keys. For anything it leaves out or leaves as it is, it writes a note instead.
 * Statements are kept in five lists emitted in a fixed order (tables, columns, changes, indexes,
 * foreign keys), so an index or key comes after the columns it names. row_probes and row_probe_sql
 * find where NOT NULL would meet existing rows or NULLs, and those results feed plan_ddl.
 * plan_hash fingerprints what will run.
 */
#include "functions/schema/schema_ddl.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>

#include "auth/crypto.hpp"
#include "providers/identifiers.hpp"

namespace varnel::functions::schema {
namespace {

namespace json = boost::json;
using providers::SqlDialect;

// Each char is cast to unsigned char before std::tolower, since passing a negative char is
// undefined. Only ASCII letters change.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view dialect_name(SqlDialect dialect) {
  return dialect == SqlDialect::postgres ? "PostgreSQL" : "MySQL";
}

// Identifier quoting by the target's rules, for table, column, index and constraint names alike.
std::string quote(std::string_view name, SqlDialect dialect) {
  return dialect == SqlDialect::postgres ? providers::quote_pg_identifier(name)
                                         : providers::quote_mysql_identifier(name);
}

std::string quoted_list(const std::vector<std::string>& names, SqlDialect dialect) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += quote(n, dialect);
  }
  return out;
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += separator;
    out += n;
  }
  return out;
}

// ---- defaults ---------------------------------------------------------------------------------

struct Literal {
  // How a column default is carried across: numbers, text and booleans are rewritten for the
  // target, "now" maps to each engine's current-time form, and anything else is an expression.
  enum class Kind { number, text, boolean, now, expression } kind;
  std::string value;  // number digits, unescaped text, "true"/"false", or the raw expression
};

// Turns each '' into a single '; a lone quote is kept. For example, it''s becomes it's.
std::string unescape_doubled_quotes(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    out += quoted[i];
    if (quoted[i] == '\'' && i + 1 < quoted.size() && quoted[i + 1] == '\'') ++i;
  }
  return out;
}

// The order of checks matters, and the number and text patterns run on the raw text. Examples:
// "0", "(-1)" and "'5'::integer" are numbers; "'it''s'::text" is text it's; "now()" and
// "CURRENT_TIMESTAMP(3)" are now; "nextval('s'::regclass)" is an expression; a bare MySQL default
// abc is text.
Literal parse_default(const std::string& raw, SqlDialect dialect) {
  static const std::regex number(R"(\(?(-?\d+(?:\.\d+)?)\)?(?:::[a-z ]+(?:\(\d+(?:,\s*\d+)?\))?)?)");
  static const std::regex quoted_number(
      R"('(-?\d+(?:\.\d+)?)'::(?:integer|bigint|smallint|numeric|real|double precision))");
  static const std::regex text(R"('((?:[^']|'')*)'(?:::[a-z "]+(?:\(\d+\))?)?)");
  static const std::regex now(
      R"((?:now\(\)|current_timestamp(?:\(\d*\))?|localtimestamp(?:\(\d*\))?))");
  static const std::regex call(R"([a-z_][a-z0-9_]*\s*\(.*)");
  const std::string lowered = lower(raw);
  std::smatch m;
  if (std::regex_match(raw, m, number) || std::regex_match(raw, m, quoted_number)) {
    return {Literal::Kind::number, m[1]};
  }
  if (std::regex_match(raw, m, text)) {
    return {Literal::Kind::text, unescape_doubled_quotes(m[1].str())};
  }
  if (lowered == "true" || lowered == "false") return {Literal::Kind::boolean, lowered};
  if (std::regex_match(lowered, now)) return {Literal::Kind::now, raw};
  // MySQL 8 shows a literal default unquoted; a call is an expression in either dialect.
  if (dialect == SqlDialect::mysql && !std::regex_match(lowered, call)) {
    return {Literal::Kind::text, raw};
  }
  return {Literal::Kind::expression, raw};
}

// Doubles each single quote; for MySQL it also doubles backslashes, which MySQL reads as escapes
// in a string. For example, a\b'c becomes 'a\\b''c' for MySQL and 'a\b''c' for PostgreSQL.
std::string quote_text(std::string_view text, SqlDialect dialect) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '\\' && dialect == SqlDialect::mysql) out += '\\';  // an escape character there
    out += c;
  }
  return out + "'";
}

// True for types starting with timestamp or datetime, and for date exactly.
bool is_time_type(const std::string& canonical) {
  return canonical.rfind("timestamp", 0) == 0 || canonical.rfind("datetime", 0) == 0 ||
         canonical == "date";
}

// The default written for the target column of type `type`; nullopt when it cannot be carried.
std::optional<std::string> render_default(const std::string& raw, SqlDialect from, SqlDialect to,
                                          const std::string& type) {
  // PostgreSQL to PostgreSQL keeps the catalogue text verbatim, casts and sequence calls included,
  // since nothing needs translating.
  if (from == to && to == SqlDialect::postgres) return raw;  // the catalogue's own expression
  const Literal literal = parse_default(raw, from);
  const std::string canonical = providers::canonical_column_type(type, to);
  switch (literal.kind) {
    case Literal::Kind::number:
      // A 0 or 1 default on a column whose target type is boolean becomes false or true.
      if (canonical == "boolean" && (literal.value == "0" || literal.value == "1")) {
        return literal.value == "1" ? "true" : "false";
      }
      return literal.value;
    case Literal::Kind::text:
      return quote_text(literal.value, to);
    case Literal::Kind::boolean:
      return literal.value;
    // A date column is excluded even though is_time_type accepts it, so "now" on a MySQL date
    // column yields nullopt and a note.
    case Literal::Kind::now:
      if (to == SqlDialect::postgres) return std::string("now()");
      if (!is_time_type(canonical) || canonical == "date") return std::nullopt;
      return std::string("CURRENT_TIMESTAMP");
    // Only MySQL to MySQL reaches here with equal dialects, since PostgreSQL to PostgreSQL
    // returned at the top. The expression is wrapped in parentheses, the form MySQL takes for an
    // expression default. Across dialects an expression is dropped.
    case Literal::Kind::expression:
      if (from == to) return "(" + raw + ")";
      return std::nullopt;
  }
  return std::nullopt;
}

// Identity and AUTO_INCREMENT are allowed only for these canonical integer names.
bool is_integer_type(const std::string& canonical) {
  return canonical == "smallint" || canonical == "integer" || canonical == "bigint" ||
         canonical == "int" || canonical == "tinyint" || canonical == "mediumint";
}

// Matches the exact unbounded text names only (any case): TEXT is long text, VARCHAR(10) is not.
bool is_long_text(const std::string& type) {
  const std::string t = lower(type);
  return t == "text" || t == "tinytext" || t == "mediumtext" || t == "longtext";
}

// MySQL indexes whole values only of bounded types.
bool indexable_in_mysql(const std::string& type) {
  // Checks the canonical MySQL type against the text, blob and json families. An empty type does
  // not match the pattern, so it counts as indexable.
  static const std::regex unbounded(R"((tiny|medium|long)?(text|blob)|json|longtext)");
  return !std::regex_match(providers::canonical_column_type(type, SqlDialect::mysql), unbounded);
}

std::string truncated_name(std::string name) {
  // Cuts at 60 bytes and then backs up over UTF-8 continuation bytes, so a multi-byte character is
  // never split. If bytes 59 and 60 form one two-byte character, the result keeps 59 bytes.
  constexpr std::size_t kMax = 60;  // both engines allow 63 or 64 bytes
  if (name.size() <= kMax) return name;
  std::size_t end = kMax;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

using ColumnRef = std::pair<std::string, std::string>;  // table, column

// Used once per plan: the constructor indexes both graphs, and run() moves the notes out. It holds
// references to the graphs and probe results, which must outlive it.
class Planner {
 public:
  Planner(const SchemaGraph& source, const SchemaGraph& target, const std::set<RowProbe>& rows)
      : source_(source), target_(target), rows_(rows), from_(*source.dialect),
        to_(*target.dialect) {
    for (const auto& table : source_.tables) {
      // keys_ collects source columns that take part in a primary key, an index or a foreign key
      // on either side; only these have MySQL TEXT turned into VARCHAR(255).
      for (const auto& k : table.primary_keys) keys_.emplace(table.name, k);
      for (const auto& index : table.indexes) {
        for (const auto& c : index.columns) keys_.emplace(table.name, c);
      }
      for (const auto& fk : table.foreign_keys) {
        for (const auto& c : fk.columns) keys_.emplace(table.name, c);
        for (const auto& c : fk.referenced_columns) keys_.emplace(fk.referenced_table, c);
      }
    }
    for (const auto& table : target_.tables) {
      // PostgreSQL index names share a namespace with table names, so a table's name is reserved
      // as taken.
      if (to_ == SqlDialect::postgres) taken_index_names_.insert(table.name);
      // available_ starts as the target's existing columns; each planned column is added as it is
      // written, and index and key checks consult it.
      for (const auto& c : table.columns) available_.emplace(table.name, c.name);
      for (const auto& index : table.indexes) taken_index_names_.insert(index_key(table, index));
      for (const auto& fk : table.foreign_keys) taken_key_names_.insert(key_name_key(table, fk.name));
    }
  }

  // Every table and column step runs before any index or foreign key, so available_ is complete
  // when those are checked. Foreign keys come last, because a key can refer to a table created
  // later in the loop.
  DdlPlan run() {
    for (const auto& table : source_.tables) {
      if (const GraphTable* existing = target_.table(table.name)) {
        extend_table(table, *existing);
      } else {
        create_table(table);
      }
    }
    for (const auto& table : target_.tables) {
      if (source_.table(table.name) == nullptr) {
        note("Table " + table.name + " exists only in the target; it is kept.");
      }
    }
    for (const auto& table : source_.tables) add_indexes(table);
    for (const auto& table : source_.tables) add_foreign_keys(table);
    DdlPlan plan{to_, {}, std::move(notes_)};
    // Concatenation fixes the run order: creates, column adds, column changes, indexes, then
    // foreign keys.
    for (auto* bucket : {&tables_, &columns_, &changes_, &indexes_, &keys_sql_}) {
      plan.statements.insert(plan.statements.end(), bucket->begin(), bucket->end());
    }
    return plan;
  }

 private:
  // One column as the target will get it; default_sql is already rendered SQL.
  struct ColumnPlan {
    std::string type;
    bool nullable = true;
    bool identity = false;
    std::optional<std::string> default_sql;
  };

  void note(std::string text) { notes_.push_back(std::move(text)); }

  std::string where(const GraphTable& table, const GraphColumn& column) const {
    return "Column " + table.name + "." + column.name;
  }

  // The source column's type for the target; none when the type table has no equivalent.
  std::optional<std::string> target_type(const GraphTable& table, const GraphColumn& column) {
    std::optional<std::string> type = providers::translate_column_type(column.type, from_, to_);
    if (!type) return std::nullopt;
    // MySQL cannot key a whole TEXT value.
    if (to_ == SqlDialect::mysql && is_long_text(*type) && keys_.contains({table.name, column.name})) {
      // Keys include index and foreign key columns, not only primary keys.
      return std::string("VARCHAR(255)");
    }
    return type;
  }

  // How the source column is written for the target. `keyed`: the column is part of the
  // target table's primary key (MySQL's AUTO_INCREMENT needs one).
  std::optional<ColumnPlan> plan_column(const GraphTable& table, const GraphColumn& column,
                                        bool keyed) {
    // A nullopt return means the column is skipped entirely; the caller then leaves it out of
    // available_.
    const auto type = target_type(table, column);
    if (!type) {
      note(where(table, column) + ": the type " + column.type + " has no equivalent in " +
           std::string(dialect_name(to_)) + "; the column is left out.");
      return std::nullopt;
    }
    // The note appears only when the dialects differ, by checking whether the plain translation
    // was long text and target_type replaced it.
    if (from_ != to_ && is_long_text(providers::translate_column_type(column.type, from_, to_)
                                         .value_or("")) && *type == "VARCHAR(255)") {
      note(where(table, column) + " is a key: written as VARCHAR(255), as MySQL cannot key TEXT.");
    }
    ColumnPlan plan{*type, column.nullable, false, std::nullopt};
    // A generated column needs an integer type and, on MySQL, membership in the primary key. When
    // kept, it is forced to NOT NULL; otherwise the column is still written, just without
    // generation.
    if (column.identity) {
      const std::string canonical = providers::canonical_column_type(*type, to_);
      if (!is_integer_type(canonical)) {
        note(where(table, column) + ": generated values need an integer type; left out.");
      } else if (to_ == SqlDialect::mysql && !keyed) {
        note(where(table, column) +
             ": AUTO_INCREMENT needs the column in the primary key; left out.");
      } else {
        plan.identity = true;
        plan.nullable = false;
      }
    }
    // A default that cannot be rendered is noted, and the column is written without any default.
    if (column.default_value) {
      plan.default_sql = render_default(*column.default_value, from_, to_, *type);
      if (!plan.default_sql) {
        note(where(table, column) + ": the default " + *column.default_value +
             " has no safe equivalent in " + std::string(dialect_name(to_)) + "; left out.");
      }
    }
    return plan;
  }

  // PostgreSQL order is type, IDENTITY, NOT NULL, DEFAULT. MySQL always states NULL or NOT NULL,
  // then DEFAULT, then AUTO_INCREMENT. For example, a MySQL id column becomes the quoted name
  // followed by INT NOT NULL AUTO_INCREMENT.
  std::string definition(const std::string& name, const ColumnPlan& column) const {
    std::string out = quote(name, to_) + " " + column.type;
    if (to_ == SqlDialect::postgres) {
      if (column.identity) out += " GENERATED BY DEFAULT AS IDENTITY";
      if (!column.nullable) out += " NOT NULL";
      if (column.default_sql) out += " DEFAULT " + *column.default_sql;
      return out;
    }
    out += column.nullable ? " NULL" : " NOT NULL";
    if (column.default_sql) out += " DEFAULT " + *column.default_sql;
    if (column.identity) out += " AUTO_INCREMENT";
    return out;
  }

  std::string alter(const std::string& table) const { return "ALTER TABLE " + quote(table, to_); }

  // Only columns with a plan enter available_. A table with none is skipped whole, so later
  // indexes and keys on it, or referring to it, are noted as left out.
  void create_table(const GraphTable& table) {
    std::vector<std::string> lines;
    for (const auto& column : table.columns) {
      const bool keyed = std::find(table.primary_keys.begin(), table.primary_keys.end(),
                                   column.name) != table.primary_keys.end();
      if (auto plan = plan_column(table, column, keyed)) {
        lines.push_back(definition(column.name, *plan));
        available_.emplace(table.name, column.name);
      }
    }
    if (lines.empty()) {
      note("Table " + table.name + " has no column " + std::string(dialect_name(to_)) +
           " can hold; it is left out.");
      return;
    }
    if (!table.primary_keys.empty()) {
      // The primary key is written only if every one of its columns made it into the table.
      if (all_available(table.name, table.primary_keys)) {
        lines.push_back("PRIMARY KEY (" + quoted_list(table.primary_keys, to_) + ")");
      } else {
        note("Table " + table.name + ": its primary key uses a column left out; created without.");
      }
    }
    tables_.push_back({"CREATE TABLE " + quote(table.name, to_) + " (\n  " + joined(lines, ",\n  ") +
                           "\n)",
                       "create_table"});
  }

  // Shared tables are never narrowed: target-only columns and a differing primary key only get
  // notes.
  void extend_table(const GraphTable& table, const GraphTable& existing) {
    for (const auto& column : table.columns) {
      if (const GraphColumn* current = existing.column(column.name)) {
        change_column(table, column, existing, *current);
      } else {
        add_column(table, column);
      }
    }
    for (const auto& column : existing.columns) {
      if (table.column(column.name) == nullptr) {
        note("Column " + table.name + "." + column.name + " exists only in the target; it is kept.");
      }
    }
    if (!table.primary_keys.empty() && table.primary_keys != existing.primary_keys) {
      note("Table " + table.name + ": the primary key (" + joined(table.primary_keys, ", ") +
           ") differs on the target; change it by hand.");
    }
  }

  // keyed is false here, so on MySQL an added generated column loses its generation. The {table,
  // ""} probe says the target table holds rows; a NOT NULL column with neither a default nor
  // identity would fail on them, so it is added as nullable.
  void add_column(const GraphTable& table, const GraphColumn& column) {
    auto plan = plan_column(table, column, false);
    if (!plan) return;
    if (!plan->nullable && !plan->default_sql && !plan->identity &&
        rows_.contains({table.name, ""})) {
      plan->nullable = true;
      note(where(table, column) + " is added without NOT NULL: the table holds rows and the "
                                  "column has no default. Fill it, then set NOT NULL.");
    }
    columns_.push_back({alter(table.name) + " ADD COLUMN " + definition(column.name, *plan),
                        "add_column"});
    available_.emplace(table.name, column.name);
  }

  void change_column(const GraphTable& table, const GraphColumn& column,
                     const GraphTable& existing, const GraphColumn& current) {
    // Types are compared in canonical form, so spellings that canonicalise alike produce no
    // change.
    const auto type = target_type(table, column);
    if (!type) {
      note(where(table, column) + ": the type " + column.type + " has no equivalent in " +
           std::string(dialect_name(to_)) + "; left as it is.");
      return;
    }
    const bool type_differs = providers::canonical_column_type(*type, to_) !=
                              providers::canonical_column_type(current.type, to_);
    bool nullable = column.nullable;
    // The source may allow NULL where the target has a key or generated column; such a column
    // stays NOT NULL.
    if (nullable && !current.nullable &&
        (current.primary_key || current.identity ||
         std::find(existing.primary_keys.begin(), existing.primary_keys.end(), current.name) !=
             existing.primary_keys.end())) {
      nullable = false;  // a key or generated column keeps NOT NULL
    }
    // A {table, column} probe means the target column already holds NULLs, so SET NOT NULL would
    // fail; it is skipped with a note.
    if (!nullable && current.nullable && rows_.contains({table.name, column.name})) {
      note(where(table, column) + " holds NULLs on the target; fill them, then set NOT NULL.");
      nullable = true;
    }
    const bool nullability_differs = nullable != current.nullable;
    // Defaults alone are never compared, so a column differing only in its default gets no
    // statement.
    if (!type_differs && !nullability_differs) return;
    const std::string target = alter(table.name) + " ";
    const std::string name = quote(column.name, to_);
    // PostgreSQL changes the type and the nullability in separate statements. The type change uses
    // a USING cast to the new type.
    if (to_ == SqlDialect::postgres) {
      if (type_differs) {
        changes_.push_back({target + "ALTER COLUMN " + name + " TYPE " + *type + " USING " + name +
                                "::" + *type,
                            "alter_column"});
      }
      if (nullability_differs) {
        changes_.push_back(
            {target + "ALTER COLUMN " + name + (nullable ? " DROP NOT NULL" : " SET NOT NULL"),
             "alter_column"});
      }
      return;
    }
    // MODIFY restates the whole column: keep what the target has that the source does not say.
    ColumnPlan plan{*type, nullable, current.identity, std::nullopt};
    if (column.default_value) plan.default_sql = render_default(*column.default_value, from_, to_, *type);
    if (!plan.default_sql && current.default_value) {
      plan.default_sql = render_default(*current.default_value, to_, to_, current.type);
    }
    changes_.push_back(
        {target + "MODIFY COLUMN " + definition(column.name, plan), "alter_column"});
  }

  // True for an empty list too, so an empty key or index passes this check.
  bool all_available(const std::string& table, const std::vector<std::string>& columns) const {
    return std::all_of(columns.begin(), columns.end(),
                       [&](const std::string& c) { return available_.contains({table, c}); });
  }

  // The type a column has once the plan ran, for the index checks.
  std::string planned_type(const GraphTable& source_table, const std::string& column) {
    // An existing target column keeps its own type, because a shared column only changes through
    // change_column. Otherwise the source type is translated, and a column with neither gives an
    // empty type.
    if (const GraphTable* t = target_.table(source_table.name)) {
      if (const GraphColumn* c = t->column(column)) return c->type;
    }
    const GraphColumn* c = source_table.column(column);
    return c ? target_type(source_table, *c).value_or("") : "";
  }

  // Index names are unique per schema in PostgreSQL, per table in MySQL.
  std::string index_key(const GraphTable& table, const GraphIndex& index) const {
    return index_key(table.name, index.name);
  }
  std::string index_key(const std::string& table, const std::string& name) const {
    // A NUL byte separates the table and the name, so table a with index bc and table ab with
    // index c give different keys.
    return to_ == SqlDialect::postgres ? name : table + '\0' + name;
  }
  // Foreign key names are unique per table in PostgreSQL, per database in MySQL.
  std::string key_name_key(const GraphTable& table, const std::string& name) const {
    // The opposite of indexes: MySQL checks constraint names across the database, PostgreSQL per
    // table.
    return to_ == SqlDialect::mysql ? name : table.name + '\0' + name;
  }

  // Tries the wanted name, then the fallback, then fallback_2, fallback_3 and so on, each reserved
  // in taken as it is picked. The suffix is added after truncation. If index idx and
  // users_email_idx are both taken, the result is users_email_idx_2.
  template <typename Key>
  std::string free_name(const std::string& wanted, const std::string& fallback,
                        std::set<std::string>& taken, Key key) {
    for (int n = 0;; ++n) {
      std::string name = n == 0 ? truncated_name(wanted)
                                : truncated_name(fallback) + (n == 1 ? "" : "_" + std::to_string(n));
      if (taken.insert(key(name)).second) return name;
    }
  }

  void add_indexes(const GraphTable& table) {
    const GraphTable* existing = target_.table(table.name);
    for (const auto& index : table.indexes) {
      const auto same = [&](const GraphIndex& other) {
        return other.columns == index.columns && other.unique == index.unique;
      };
      // An index is skipped when the target already has one with the same columns and uniqueness
      // (names ignored), or when it is unique on exactly the target's primary key columns.
      if (existing != nullptr &&
          (std::any_of(existing->indexes.begin(), existing->indexes.end(), same) ||
           (index.unique && index.columns == existing->primary_keys))) {
        continue;
      }
      // Deduplication happens before the other checks, so two source indexes with the same columns
      // and uniqueness give at most one statement or one note.
      if (!emitted_indexes_.insert({table.name, joined(index.columns, "\n"), index.unique}).second) {
        continue;
      }
      if (!all_available(table.name, index.columns)) {
        note("Index " + index.name + " on " + table.name + " uses a column left out; not created.");
        continue;
      }
      // Uses each column's planned type, so a TEXT column that became VARCHAR(255) can still be
      // indexed.
      if (to_ == SqlDialect::mysql &&
          std::any_of(index.columns.begin(), index.columns.end(), [&](const std::string& c) {
            return !indexable_in_mysql(planned_type(table, c));
          })) {
        note("Index " + index.name + " on " + table.name +
             " covers a TEXT, BLOB or JSON column, which MySQL cannot index whole; not created.");
        continue;
      }
      const std::string name =
          free_name(index.name, table.name + "_" + joined(index.columns, "_") + "_idx",
                    taken_index_names_, [&](const std::string& n) { return index_key(table.name, n); });
      indexes_.push_back({std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                              quote(name, to_) + " ON " + quote(table.name, to_) + " (" +
                              quoted_list(index.columns, to_) + ")",
                          "create_index"});
    }
    // Indexes only on the target are reported and never dropped.
    if (existing == nullptr) return;
    for (const auto& index : existing->indexes) {
      if (std::none_of(table.indexes.begin(), table.indexes.end(), [&](const GraphIndex& other) {
            return other.columns == index.columns && other.unique == index.unique;
          })) {
        note("Index " + index.name + " on " + table.name + " exists only in the target; it is kept.");
      }
    }
  }

  // Compares columns and referenced table and columns only; constraint names are ignored.
  static bool same_key(const providers::ForeignKey& a, const providers::ForeignKey& b) {
    return a.columns == b.columns && a.referenced_table == b.referenced_table &&
           a.referenced_columns == b.referenced_columns;
  }

  void add_foreign_keys(const GraphTable& table) {
    const GraphTable* existing = target_.table(table.name);
    for (const auto& fk : table.foreign_keys) {
      if (existing != nullptr &&
          std::any_of(existing->foreign_keys.begin(), existing->foreign_keys.end(),
                      [&](const providers::ForeignKey& other) { return same_key(fk, other); })) {
        continue;
      }
      // A dotted referenced table lies in another schema, which the plan cannot create or check.
      if (fk.referenced_table.find('.') != std::string::npos) {
        note("Foreign key " + fk.name + " on " + table.name + " refers to " + fk.referenced_table +
             ", outside the compared schema; not created.");
        continue;
      }
      // Both the referencing and the referenced columns must exist once the plan has run.
      if (!all_available(table.name, fk.columns) ||
          !all_available(fk.referenced_table, fk.referenced_columns)) {
        note("Foreign key " + fk.name + " on " + table.name +
             " uses a table or column left out; not created.");
        continue;
      }
      const std::string name = free_name(
          fk.name, table.name + "_" + joined(fk.columns, "_") + "_fkey", taken_key_names_,
          [&](const std::string& n) { return key_name_key(table, n); });
      keys_sql_.push_back({alter(table.name) + " ADD CONSTRAINT " + quote(name, to_) +
                               " FOREIGN KEY (" + quoted_list(fk.columns, to_) + ") REFERENCES " +
                               quote(fk.referenced_table, to_) + " (" +
                               quoted_list(fk.referenced_columns, to_) + ")",
                           "add_foreign_key"});
    }
    if (existing == nullptr) return;
    // Foreign keys only on the target are noted and kept.
    for (const auto& fk : existing->foreign_keys) {
      if (std::none_of(table.foreign_keys.begin(), table.foreign_keys.end(),
                       [&](const providers::ForeignKey& other) { return same_key(fk, other); })) {
        note("Foreign key " + fk.name + " on " + table.name +
             " exists only in the target; it is kept.");
      }
    }
  }

  const SchemaGraph& source_;
  const SchemaGraph& target_;
  const std::set<RowProbe>& rows_;
  SqlDialect from_;
  SqlDialect to_;
  // Not to be confused with keys_sql_, which holds the foreign key statements.
  std::set<ColumnRef> keys_;       // source columns that take part in a key or an index
  std::set<ColumnRef> available_;  // target columns once the plan ran
  std::set<std::string> taken_index_names_;
  std::set<std::string> taken_key_names_;
  // Table, newline-joined columns and uniqueness of each index already handled in this plan.
  std::set<std::tuple<std::string, std::string, bool>> emitted_indexes_;
  // One list per kind of statement, joined in this order by run().
  std::vector<DdlStatement> tables_, columns_, changes_, indexes_, keys_sql_;
  std::vector<std::string> notes_;
};

}  // namespace

// Only tables in both graphs, and only source columns that are NOT NULL, can be affected. A column
// missing on the target probes {table, ""} (does the table hold any row?); a nullable target
// column probes {table, column} (does it hold a NULL?). The set removes duplicates and sorts the
// result.
std::vector<RowProbe> row_probes(const SchemaGraph& source, const SchemaGraph& target) {
  std::set<RowProbe> out;
  for (const auto& table : source.tables) {
    const GraphTable* existing = target.table(table.name);
    if (existing == nullptr) continue;
    for (const auto& column : table.columns) {
      if (column.nullable) continue;
      const GraphColumn* current = existing->column(column.name);
      if (current == nullptr) {
        out.insert({table.name, ""});
      } else if (current->nullable) {
        out.insert({table.name, column.name});
      }
    }
  }
  return {out.begin(), out.end()};
}

// rows_found holds the probes that came back true; an absent probe counts as no rows or no NULLs.
DdlPlan plan_ddl(const SchemaGraph& source, const SchemaGraph& target,
                 const std::set<RowProbe>& rows_found) {
  return Planner(source, target, rows_found).run();
}

// For [{users, ""}, {users, email}] this gives SELECT EXISTS (SELECT 1 FROM users) AS p0, EXISTS
// (SELECT 1 FROM users WHERE email IS NULL) AS p1, with identifiers quoted. The pN names map the
// results back to the probes by position.
std::string row_probe_sql(const std::vector<RowProbe>& probes, SqlDialect dialect) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "EXISTS (SELECT 1 FROM " + quote(probes[i].table, dialect);
    if (!probes[i].column.empty()) sql += " WHERE " + quote(probes[i].column, dialect) + " IS NULL";
    sql += ") AS " + quote("p" + std::to_string(i), dialect);
  }
  return sql;
}

// Hashes the dialect plus each statement's kind and SQL, in order; notes are not included, so a
// change only in notes keeps the same hash.
std::string plan_hash(const DdlPlan& plan) {
  std::string text(dialect_name(plan.dialect));
  for (const auto& s : plan.statements) text += "\n" + s.kind + "\t" + s.sql;
  return auth::sha256_hex(text);
}

// The hash sent here is what schema-diff-apply later compares against a freshly built plan.
json::object plan_json(const DdlPlan& plan) {
  json::array statements;
  for (const auto& s : plan.statements) {
    statements.push_back(json::object{{"sql", s.sql}, {"kind", s.kind}});
  }
  json::array notes;
  for (const auto& n : plan.notes) notes.emplace_back(n);
  return {{"dialect", plan.dialect == SqlDialect::postgres ? "postgresql" : "mysql"},
          {"statements", std::move(statements)},
          {"notes", std::move(notes)},
          {"hash", plan_hash(plan)}};
}

}  // namespace varnel::functions::schema
