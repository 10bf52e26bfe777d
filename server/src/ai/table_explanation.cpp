/*
 * Turns a prompt that begins with "Explain what this table is for" and carries "Table JSON:"
 * followed by an object into a chat request whose draft is a Markdown explanation of that table.
 * table_of reads the object into a local Table and accepts several spellings of each foreign-key
 * field. purpose_line, key_line, the relationships list, timestamps_line and three example-query
 * builders then each write one section, in that order, and explain_table joins them. Which purpose
 * is chosen, and which columns are used, rests on matches against lower-case column names.
 * sql_identifier and sql_table_name quote names in the example SQL the way PostgreSQL needs. A
 * prompt without the opening words or the marker gets no request; a marker followed by anything
 * but an object, or an object without a table name, throws PromptError.
 */
#include "ai/table_explanation.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace varnel::ai {
namespace {

namespace json = boost::json;

// Compared case-sensitively, after leading spaces, tabs and line breaks are skipped.
constexpr std::string_view kPromptStart = "Explain what this table is for";
// The JSON is parsed from just after the first occurrence of this marker to the end of the prompt.
constexpr std::string_view kJsonMarker = "Table JSON:";

// primary_key comes from the column's is_primary_key flag and is used only when the description
// has no primary_keys list.
struct Column {
  std::string name;
  std::string type;
  bool primary_key = false;
};

// Built only by foreign_key_of, which drops keys that lack any of the three parts, so none of them
// is empty.
struct ForeignKey {
  std::string column;
  std::string table;  // with its schema when that is not public
  std::string target_column;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primary_keys;
  std::vector<ForeignKey> foreign_keys;
};

// Each byte goes through std::tolower as unsigned char, so bytes above 127 never reach it as
// negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A missing key and a non-string value both give an empty string, and callers treat empty as
// absent.
std::string text_of(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The first of `keys` holding text, also looked up inside a nested object `nested` when given
// ({"to": {"table": …}} as well as {"references_table": …}).
std::string first_text(const json::object& o, std::initializer_list<std::string_view> keys,
                       std::string_view nested = {}, std::string_view nested_key = {}) {
  // Flat keys are tried in order and the first non-empty one wins; the nested object is read only
  // when none of them has text, so {"to": {"table": "users"}} on its own gives users.
  for (auto key : keys) {
    if (std::string v = text_of(o, key); !v.empty()) return v;
  }
  if (!nested.empty()) {
    if (const auto* n = o.if_contains(nested); n != nullptr && n->is_object())
      return text_of(n->as_object(), nested_key);
  }
  return {};
}

// Foreign keys come in the schema graph's shape ({column, references_table, references_column})
// or in the catalogue's spellings; one without its three parts is left out.
std::optional<ForeignKey> foreign_key_of(const json::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.as_object();
  ForeignKey fk;
  fk.column =
      first_text(o, {"column", "column_name", "from_column", "source_column"}, "from", "column");
  fk.table = first_text(o,
                        {"references_table", "foreign_table", "foreign_table_name",
                         "referenced_table", "target_table"},
                        "to", "table");
  fk.target_column = first_text(o,
                                {"references_column", "foreign_column", "foreign_column_name",
                                 "referenced_column", "target_column"},
                                "to", "column");
  const std::string schema =
      first_text(o, {"references_schema", "foreign_table_schema", "referenced_schema"});
  if (fk.column.empty() || fk.table.empty() || fk.target_column.empty()) return std::nullopt;
  // A schema prefix is added only for a non-public schema and a table name without a dot:
  // references_schema auth with references_table users gives auth.users.
  if (!schema.empty() && schema != "public" && !contains(fk.table, ".")) {
    fk.table = schema + "." + fk.table;
  }
  return fk;
}

Table table_of(const json::object& o) {
  Table t;
  // "table" is preferred over "name", and an empty value counts as missing.
  t.name = text_of(o, "table");
  if (t.name.empty()) t.name = text_of(o, "name");
  if (t.name.empty()) throw PromptError("The table description has no table name.");
  if (const auto* cols = o.if_contains("columns"); cols != nullptr && cols->is_array()) {
    for (const auto& c : cols->as_array()) {
      // Entries that are not objects, and columns without a name, are skipped.
      if (!c.is_object()) continue;
      Column column{text_of(c.as_object(), "name"), text_of(c.as_object(), "type"), false};
      if (column.name.empty()) continue;
      // The flag is honoured only when it is a JSON boolean.
      if (const auto* pk = c.as_object().if_contains("is_primary_key"); pk && pk->is_bool())
        column.primary_key = pk->get_bool();
      t.columns.push_back(std::move(column));
    }
  }
  if (const auto* keys = o.if_contains("primary_keys"); keys != nullptr && keys->is_array()) {
    for (const auto& k : keys->as_array())
      if (k.is_string() && !k.get_string().empty()) t.primary_keys.emplace_back(k.get_string());
  }
  // The column flags are the fallback, in column order, used only when the explicit list gave no
  // names.
  if (t.primary_keys.empty()) {
    for (const auto& c : t.columns)
      if (c.primary_key) t.primary_keys.push_back(c.name);
  }
  if (const auto* fks = o.if_contains("foreign_keys"); fks != nullptr && fks->is_array()) {
    // Order is kept: reference_column looks only at the first foreign key, and the link-table line
    // names the first two.
    for (const auto& v : fks->as_array())
      if (auto fk = foreign_key_of(v)) t.foreign_keys.push_back(std::move(*fk));
  }
  return t;
}

// The first column whose lower-case name is one of `names`, else one whose name ends with one
// of `tails`.
const Column* find_column(const Table& t, std::initializer_list<std::string_view> names,
                          std::initializer_list<std::string_view> tails = {}) {
  // Every exact name is tried before any tail, and the order of `names` outranks column order:
  // with columns state then status, {"status", "state"} picks status.
  for (auto n : names)
    for (const auto& c : t.columns)
      if (lower(c.name) == n) return &c;
  for (auto tail : tails)
    for (const auto& c : t.columns)
      if (ends_with(lower(c.name), tail)) return &c;
  return nullptr;
}

// Substring match on lower-case names, so user_email matches email.
bool any_column_contains(const Table& t, std::initializer_list<std::string_view> parts) {
  return std::any_of(t.columns.begin(), t.columns.end(), [&](const Column& c) {
    const std::string name = lower(c.name);
    return std::any_of(parts.begin(), parts.end(), [&](auto p) { return contains(name, p); });
  });
}

std::string code(std::string_view name) { return "`" + std::string(name) + "`"; }

// Backquoted names joined as a sentence: {a, b, c} gives `a`, `b` and `c`; a single name stands
// alone, and no names give an empty string.
std::string joined_codes(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += code(names[i]);
  }
  return out;
}

bool is_primary_key(const Table& t, const std::string& column) {
  return std::find(t.primary_keys.begin(), t.primary_keys.end(), column) != t.primary_keys.end();
}

// A column that refers to another record: a foreign key, or a non-key column named *_id.
const Column* reference_column(const Table& t) {
  // Only the first foreign key is consulted, and its column must also be among the listed columns;
  // otherwise the *_id search runs.
  if (!t.foreign_keys.empty()) {
    for (const auto& c : t.columns)
      if (c.name == t.foreign_keys.front().column) return &c;
  }
  // The _id tail is matched case-insensitively and primary-key columns are passed over; a column
  // named just id never matches.
  for (const auto& c : t.columns)
    if (ends_with(lower(c.name), "_id") && !is_primary_key(t, c.name)) return &c;
  return nullptr;
}

// Checks run in a fixed order and the first match wins: accounts, money, workflow, log, link
// table, then a generic line.
std::string purpose_line(const Table& t) {
  const std::string name = code(t.name);
  const std::string lname = lower(t.name);
  if (any_column_contains(t, {"email", "e_mail"}) &&
      any_column_contains(t, {"password", "passwd"})) {
    return name +
           " holds user accounts: each row is one account, found by its e-mail address and "
           "protected by a password (which should be stored only as a hash).";
  }
  if (any_column_contains(t, {"amount", "price", "total"}) &&
      any_column_contains(t, {"currency"})) {
    return name +
           " records payments or other money movements: each row is an amount in a currency.";
  }
  const Column* status = find_column(t, {"status", "state"});
  const Column* reference = reference_column(t);
  if (status != nullptr && reference != nullptr) {
    return name + " tracks workflow records: each row belongs to another record through " +
           code(reference->name) + " and moves through the values of " + code(status->name) + ".";
  }
  if (ends_with(lname, "logs") || ends_with(lname, "_log") || ends_with(lname, "events") ||
      contains(lname, "audit")) {
    return name + " is a log: each row records one thing that happened, kept for later reading.";
  }
  // A link table has at least two foreign keys and at most three other columns: with 2 keys and
  // the columns id, a_id, b_id and created_at, 4 ≤ 5 holds.
  if (t.foreign_keys.size() >= 2 && t.columns.size() <= t.foreign_keys.size() + 3) {
    return name + " links " + code(t.foreign_keys[0].table) + " and " +
           code(t.foreign_keys[1].table) + ": each row connects one of each.";
  }
  // At most five names are listed while the count stays the full one; with seven columns the line
  // ends "described by 7 columns (`a`, `b`, `c`, `d` and `e`, …)".
  std::vector<std::string> names;
  for (const auto& c : t.columns) {
    if (names.size() == 5) break;
    names.push_back(c.name);
  }
  std::string line = name + " stores one record per row";
  if (!names.empty()) {
    line += ", described by " + std::to_string(t.columns.size()) +
            (t.columns.size() == 1 ? " column" : " columns") + " (" + joined_codes(names) +
            (t.columns.size() > names.size() ? ", …" : "") + ")";
  }
  return line + ".";
}

std::string key_line(const Table& t) {
  // Three wordings: no key, one key, or a composite key whose columns are listed with
  // joined_codes.
  if (t.primary_keys.empty()) {
    return "Key: no primary key, so single rows cannot be addressed reliably; updates and "
           "deletes may reach several rows.";
  }
  if (t.primary_keys.size() == 1) {
    return "Key: each row is identified by " + code(t.primary_keys.front()) + " (primary key).";
  }
  return "Key: each row is identified by the combination of " + joined_codes(t.primary_keys) +
         " (composite primary key).";
}

// A column counts either by its type text or, whatever its type, by a name ending in _at.
bool is_timestamp(const Column& c) {
  const std::string type = lower(c.type);
  return contains(type, "timestamp") || contains(type, "datetime") || type == "date" ||
         ends_with(lower(c.name), "_at");
}

std::string timestamps_line(const Table& t) {
  std::vector<std::string> parts;
  for (const auto& c : t.columns) {
    if (!is_timestamp(c)) continue;
    const std::string name = lower(c.name);
    std::string part = code(c.name);
    // Only these names get a note; any other timestamp column is listed bare.
    if (name == "created_at" || name == "inserted_at") part += " (when the row was added)";
    if (name == "updated_at" || name == "modified_at") part += " (when it last changed)";
    if (name == "deleted_at") part += " (when it was deleted, for soft deletes)";
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return "Tracked timestamps: none.";
  std::string line = "Tracked timestamps: ";
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ", " : "") + parts[i];
  return line + ".";
}

// Statements must end in a newline so that the closing fence starts its own line.
std::string sql_block(const std::string& title, const std::string& statements) {
  return title + "\n```sql\n" + statements + "```\n";
}

std::string latest_rows_query(const Table& t) {
  const std::string table = sql_table_name(t.name);
  // Rows are ordered by the first creation column found, else by the first primary key; with
  // neither, 20 rows are taken unordered.
  if (const Column* created = find_column(t, {"created_at", "inserted_at", "createdat"})) {
    return sql_block("Latest rows:", "select * from " + table + "\norder by " +
                                         sql_identifier(created->name) + " desc\nlimit 20;\n");
  }
  if (!t.primary_keys.empty()) {
    return sql_block("Latest rows (by key):", "select * from " + table + "\norder by " +
                                                  sql_identifier(t.primary_keys.front()) +
                                                  " desc\nlimit 20;\n");
  }
  return sql_block("Some rows:", "select * from " + table + "\nlimit 20;\n");
}

std::string related_rows_query(const Table& t) {
  const std::string table = sql_table_name(t.name);
  if (t.foreign_keys.empty()) {
    if (t.primary_keys.empty())
      return sql_block("All rows, counted:", "select count(*) from " + table + ";\n");
    // Without foreign keys but with a key, there is one placeholder per key column in key order:
    // keys a and b give a = $1 and b = $2.
    std::string where;
    for (std::size_t i = 0; i < t.primary_keys.size(); ++i) {
      where += (i > 0 ? "\n  and " : "") + sql_identifier(t.primary_keys[i]) + " = $" +
               std::to_string(i + 1);
    }
    return sql_block("One row by its key:", "select * from " + table + "\nwhere " + where + ";\n");
  }
  std::string statements;
  // One join per foreign key, each a separate statement set off by a blank line; r is the
  // referenced table.
  for (const auto& fk : t.foreign_keys) {
    if (!statements.empty()) statements += "\n";
    statements += "select t.*, r.*\nfrom " + table + " as t\njoin " + sql_table_name(fk.table) +
                  " as r on r." + sql_identifier(fk.target_column) + " = t." +
                  sql_identifier(fk.column) + "\nlimit 20;\n";
  }
  return sql_block(t.foreign_keys.size() == 1 ? "With the related row:" : "With the related rows:",
                   statements);
}

std::string count_query(const Table& t) {
  const std::string table = sql_table_name(t.name);
  // Grouping prefers a column named status, then one named type; the block title uses the column's
  // raw name.
  if (const Column* group = find_column(t, {"status", "type"})) {
    const std::string column = sql_identifier(group->name);
    return sql_block("Rows per " + group->name + ":", "select " + column + ", count(*)\nfrom " +
                                                          table + "\ngroup by " + column +
                                                          "\norder by count(*) desc;\n");
  }
  return sql_block("Number of rows:", "select count(*) from " + table + ";\n");
}

// PostgreSQL's reserved key words: a column called `user` or `order` must be quoted.
constexpr std::string_view kReserved[] = {"all",
                                          "analyse",
                                          "analyze",
                                          "and",
                                          "any",
                                          "array",
                                          "as",
                                          "asc",
                                          "asymmetric",
                                          "authorization",
                                          "both",
                                          "case",
                                          "cast",
                                          "check",
                                          "collate",
                                          "column",
                                          "constraint",
                                          "create",
                                          "cross",
                                          "current_catalog",
                                          "current_date",
                                          "current_role",
                                          "current_time",
                                          "current_timestamp",
                                          "current_user",
                                          "default",
                                          "deferrable",
                                          "desc",
                                          "distinct",
                                          "do",
                                          "else",
                                          "end",
                                          "except",
                                          "false",
                                          "fetch",
                                          "for",
                                          "foreign",
                                          "from",
                                          "full",
                                          "grant",
                                          "group",
                                          "having",
                                          "in",
                                          "initially",
                                          "inner",
                                          "intersect",
                                          "into",
                                          "is",
                                          "join",
                                          "lateral",
                                          "leading",
                                          "left",
                                          "limit",
                                          "localtime",
                                          "localtimestamp",
                                          "natural",
                                          "not",
                                          "null",
                                          "offset",
                                          "on",
                                          "only",
                                          "or",
                                          "order",
                                          "outer",
                                          "placing",
                                          "primary",
                                          "references",
                                          "returning",
                                          "right",
                                          "select",
                                          "session_user",
                                          "some",
                                          "table",
                                          "then",
                                          "to",
                                          "user",
                                          "where"};

// Exact, case-sensitive linear search; sql_identifier asks only about names that have already
// passed its lower-case check.
bool is_reserved(std::string_view word) {
  return std::find(std::begin(kReserved), std::end(kReserved), word) != std::end(kReserved);
}

}  // namespace

std::string sql_identifier(std::string_view name) {
  // A name is plain when it starts with a lower-case letter or an underscore and holds only
  // lower-case letters, digits and underscores; a plain name stays bare unless it is reserved.
  const bool plain =
      !name.empty() && (std::islower(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
      std::all_of(name.begin(), name.end(),
                  [](unsigned char c) { return std::islower(c) || std::isdigit(c) || c == '_'; });
  if (plain && !is_reserved(name)) return std::string(name);
  // Any other name is double-quoted with inner quotes doubled: userId gives "userId", order gives
  // "order", and a"b gives "a""b".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string sql_table_name(std::string_view name) {
  const auto dot = name.find('.');
  // Exactly one dot, neither first nor last, splits schema from table and quotes each part, so
  // auth.users stays as it is; a.b.c or .x is quoted whole as a single identifier.
  if (dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos ||
      dot == 0 || dot + 1 == name.size()) {
    return sql_identifier(name);
  }
  return sql_identifier(name.substr(0, dot)) + "." + sql_identifier(name.substr(dot + 1));
}

std::string explain_table(const json::object& description) {
  const Table t = table_of(description);
  // Sections are separated by blank lines in a fixed order: purpose, key, relationships,
  // timestamps, then the three query blocks.
  std::string text = purpose_line(t) + "\n\n" + key_line(t) + "\n\n";
  if (t.foreign_keys.empty()) {
    text += "Relationships: no foreign keys; other tables may still refer to it.\n";
  } else {
    text += "Relationships:\n";
    for (const auto& fk : t.foreign_keys) {
      text += "- each row points to one " + code(fk.table) + " through " + code(fk.column) + "\n";
    }
  }
  text += "\n" + timestamps_line(t) + "\n\nExample queries:\n\n";
  text += latest_rows_query(t) + "\n" + related_rows_query(t) + "\n" + count_query(t);
  return text;
}

std::optional<ChatRequest> table_explanation_request(const std::string& prompt) {
  const std::string_view text(prompt);
  // A prompt of only whitespace, or one that does not open with the phrase, is not recognised and
  // gets no request.
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text.substr(start).rfind(kPromptStart, 0) != 0) {
    return std::nullopt;
  }
  // The marker is looked up in the whole prompt, and a recognised prompt without it also gets no
  // request.
  const auto marker = text.find(kJsonMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  // Any text other than whitespace after the object makes parsing fail, and that failure throws.
  const json::value parsed = json::parse(text.substr(marker + kJsonMarker.size()), ec);
  if (ec || !parsed.is_object()) {
    throw PromptError("The table description after \"Table JSON:\" is not a JSON object.");
  }
  ChatRequest request;
  request.purpose = "explain-table";
  // The draft is computed first so that the user message can carry the original prompt followed by
  // it.
  request.draft = explain_table(parsed.as_object());
  request.messages = {
      {"system",
       "You explain database tables to the people who own them. Answer in Markdown with the "
       "example queries in fenced SQL blocks. Keep to the table description and the draft: "
       "never invent tables or columns."},
      {"user", prompt + "\n\nDraft answer:\n" + request.draft}};
  return request;
}

}  // namespace varnel::ai
